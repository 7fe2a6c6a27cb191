#include "report/os/platform_system.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <system_error>
#include <thread>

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

std::int64_t PlatformSystem::SteadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

Outcome<std::jthread> PlatformSystem::StartThread(std::function<void(std::stop_token)> body)
{
    // The one place where a thread is started: std::jthread reports a
    // refusal by throwing, which stops here.
    try {
        return std::jthread(std::move(body));
    } catch (const std::system_error& error) {
        return Failure(error.code().message());
    }
}

void PlatformSystem::Pause(std::int64_t ns)
{
    std::this_thread::sleep_for(std::chrono::nanoseconds(ns));
}

Outcome<> PlatformSystem::WriteStandardOutput(std::string_view text)
{
    // Through the C++ stream, which the console's message box writes to as
    // well, and then the C one beneath it, so that nothing stays buffered.
    errno = 0;
    std::cout.write(text.data(), static_cast<std::streamsize>(text.size()));
    std::cout.flush();
    if (std::cout && std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return {};
    const int error = errno;
    if (error == EPIPE) EndAsBrokenPipe();
    return Failure(error != 0 ? std::generic_category().message(error) : "write error");
}

void PlatformSystem::WriteStandardError(std::string_view text)
{
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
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
