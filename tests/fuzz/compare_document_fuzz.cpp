// compare's reader of documents from elsewhere: a run's document, checked
// against the schema, then compared with itself.

#include <cstddef>
#include <cstdint>
#include <string>

#include "report/compare/compare.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    (void)report::compare::Compare("old.json", text, "new.json", text, report::compare::Check::AgainstTheSchema);
    (void)report::compare::Compare("old.json", text, "new.json", text, report::compare::Check::PartsOnly);
    return 0;
}
