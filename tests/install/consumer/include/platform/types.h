#pragma once
// The consumer's own platform/types.h: a header of the same name as one
// of the timing library's, on the consumer's include path ahead of the
// library's. The library's headers must never take this one for theirs.
namespace consumer_platform {
struct String {
    int notText = 0;
};
}  // namespace consumer_platform
#define TIMERCHECK_CONSUMER_OWN_PLATFORM_TYPES 1
