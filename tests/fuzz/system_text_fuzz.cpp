// The names that the system gives of itself, made fit for every output:
// whatever the bytes, the result is valid UTF-8 without a control
// character, no longer than its bound and an ellipsis.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "report/os/platform_system.h"

namespace {

bool Clean(const std::string& text)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7F) return false;
        if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9F) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::size_t longest = size == 0 ? 0 : data[0] % 64;
    for (const std::size_t bound : {longest, report::os::kLongestSystemName}) {
        const std::string clean = report::os::SystemString(bytes, bound);
        // Each byte kept or replaced by U+FFFD (3 bytes), and the ellipsis.
        if (!Clean(clean) || clean.size() > 3 * std::min(bytes.size(), bound) + 3) std::abort();
    }
    return 0;
}
