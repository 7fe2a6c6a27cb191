#pragma once
// The consumer's own timing/ctimer.h, beside the library's of the same
// name: the consumer includes this one for its own timing code.
namespace consumer_timing {
inline int OwnTimer()
{
    return 7;
}
}  // namespace consumer_timing
