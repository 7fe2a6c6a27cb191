/*
 * Windows stubs: both functions return at once and change nothing.
 */
#include "platform/std_streams.h"

namespace timercheck::platform {

void OpenClosedStandardStreams() noexcept {}

void IgnoreBrokenPipes() noexcept {}

}  // namespace timercheck::platform
