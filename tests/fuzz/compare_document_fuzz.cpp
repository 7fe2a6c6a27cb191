// compare's reader of documents from elsewhere: a run's document, checked
// against the schema, then compared with itself, one and several a side.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "report/compare/compare.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    using report::compare::Check;
    const std::vector<report::compare::Document> one = {{"run.json", text}}, two = {one[0], one[0]};
    (void)report::compare::Compare(one, one, Check::AgainstTheSchema);
    (void)report::compare::Compare(one, one, Check::PartsOnly);
    // Several a side: the pairings of two against one, and the rank test.
    (void)report::compare::Compare(two, one, Check::PartsOnly);
    (void)report::compare::Compare({one[0], one[0], one[0], one[0]}, {one[0], one[0], one[0], one[0]},
                                   Check::PartsOnly);
    return 0;
}
