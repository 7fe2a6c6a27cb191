/*
 * Both calls have empty bodies here, so callers need no platform test.
 */
#include "platform/std_streams.h"

namespace platform {

void OpenClosedStandardStreams() noexcept {}

void IgnoreBrokenPipes() noexcept {}

}  // namespace platform
