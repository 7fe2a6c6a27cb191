// A message box that shows nothing and returns at once, so the benchmarks
// can run the real speed test without a window.

#include "platform/message_box.h"

namespace timercheck::platform {

int ShowMessageBox(const String&, const String&, std::uint32_t)
{
    return 1;
}

}  // namespace timercheck::platform
