// What the platform's system takes from the system's own files and names:
// bounded, and fit for every output.

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "report/os/platform_system.h"

namespace {

using report::os::SystemString;

const std::string kReplacement = "\xEF\xBF\xBD";
const std::string kEllipsis = "\xE2\x80\xA6";

// Control characters of every kind become U+FFFD, as an invalid byte does;
// valid text, non-ASCII letters included, stays as it was.
TEST(SystemString, ReplacesControlCharactersAsInvalidBytes)
{
    const struct {
        std::string bytes;
        std::string expected;
    } cases[] = {
        {"AMD EPYC 7B13", "AMD EPYC 7B13"},
        {"Caf\xC3\xA9 \xE2\x82\xAC", "Caf\xC3\xA9 \xE2\x82\xAC"},
        {"\x1B[31mred\x1B[0m", kReplacement + "[31mred" + kReplacement + "[0m"},
        {std::string("a\0b", 3), "a" + kReplacement + "b"},
        {"tab\there\r\n", "tab" + kReplacement + "here" + kReplacement + kReplacement},
        {"del\x7F", "del" + kReplacement},
        {"csi\xC2\x9B"
         "1m",
         "csi" + kReplacement + "1m"},
        {"nbsp\xC2\xA0ok", "nbsp\xC2\xA0ok"},
        {"latin1 \xE9", "latin1 " + kReplacement},
    };
    for (const auto& c : cases) EXPECT_EQ(SystemString(c.bytes), c.expected) << c.bytes;
}

// A name longer than its bound is cut before a whole character and says
// so; one that fits is not.
TEST(SystemString, CutsALongNameAtACharacterAndSaysSo)
{
    EXPECT_EQ(SystemString("abcdef", 6), "abcdef");
    EXPECT_EQ(SystemString("abcdefg", 6), "abcdef" + kEllipsis);
    // "\xE2\x82\xAC" (the euro sign) would straddle the cut at 5.
    EXPECT_EQ(SystemString("abcd\xE2\x82\xAC", 5), "abcd" + kEllipsis);
    EXPECT_EQ(SystemString(std::string(100000, 'x')).size(), report::os::kLongestSystemName + kEllipsis.size());
}

// A file without end is read no further than asked.
TEST(SystemFileText, ReadsNoMoreThanItsBound)
{
    EXPECT_EQ(report::os::PlatformSystem::SystemFileText("/dev/zero", 4096), std::string(4096, '\0'));
    EXPECT_EQ(report::os::PlatformSystem::SystemFileText("/no/such/file", 4096), "");
}

}  // namespace
