#include "report/os/platform_system.h"

#include <algorithm>

#include "platform/kernel32.h"
#include "platform/text.h"

namespace report::os {

std::optional<std::int64_t> ReadComponentCounter()
{
    std::int64_t count = 0;
    if (!timercheck::platform::CounterReadSucceeded(timercheck::platform::QueryPerformanceCounter(&count)))
        return std::nullopt;
    return count;
}

std::optional<std::int64_t> PlatformSystem::ComponentCounter()
{
    return ReadComponentCounter();
}

Interruptions PlatformSystem::InterruptionsSoFar()
{
    return {ContinuesSoFar(), SuspendedNs()};
}

OffCpu PlatformSystem::OffCpuSoFar()
{
    const std::optional<ContextSwitches> switches = ContextSwitchesSoFar();
    OffCpu off = RunQueueSoFar();
    if (switches) {
        off.involuntarySwitches = switches->involuntary;
        off.voluntarySwitches = switches->voluntary;
    }
    return off;
}

std::string SystemString(std::string_view bytes, std::size_t longest)
{
    static constexpr char kReplacement[] = "\xEF\xBF\xBD";
    static constexpr char kEllipsis[] = "\xE2\x80\xA6";
    // A cut falls before a character, not inside one: back from `longest`
    // over at most three continuation bytes.
    std::size_t cut = std::min(bytes.size(), longest);
    const auto continuation = [&](std::size_t i) { return (static_cast<unsigned char>(bytes[i]) & 0xC0) == 0x80; };
    for (std::size_t back = 0; cut < bytes.size() && cut > 0 && back < 3 && continuation(cut); ++back) --cut;
    const std::string valid = timercheck::platform::ValidUtf8(bytes.substr(0, cut));
    std::string clean;
    clean.reserve(valid.size());
    for (std::size_t i = 0; i < valid.size(); ++i) {
        const auto byte = static_cast<unsigned char>(valid[i]);
        const bool c0 = byte < 0x20 || byte == 0x7F;
        // U+0080 to U+009F: C2 80 to C2 9F.
        const bool c1 = byte == 0xC2 && i + 1 < valid.size() && static_cast<unsigned char>(valid[i + 1]) <= 0x9F;
        if (c0 || c1) {
            clean += kReplacement;
            if (c1) ++i;
            continue;
        }
        clean += valid[i];
    }
    if (cut < bytes.size()) clean += kEllipsis;
    return clean;
}

System& TheSystem()
{
    static PlatformSystem system;
    return system;
}

}  // namespace report::os
