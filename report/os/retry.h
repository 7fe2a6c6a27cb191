#pragma once
// A step that another program can hold up for a moment, tried again: on
// Windows, replacing a file that a reader holds open without sharing its
// deletion (an exporter reading the last report) fails until the reader
// closes it, a matter of milliseconds.

#include <algorithm>
#include <chrono>

namespace report::os {

// How long a held step is tried for: a reader's moment, and never a
// measured run lost to it.
inline constexpr std::chrono::milliseconds kHeldFor{2'000};

// Calls `step` (returning 0 on success, else an error code) until it
// succeeds, fails with a code for which `held` is false, or has been held
// for `limit`, waiting `wait(d)` between the tries: 5 ms at first, doubling
// to 200 ms. Returns the last try's code.
template <typename Step, typename Held, typename Wait>
unsigned long TryWhileHeld(Step step, Held held, Wait wait, std::chrono::milliseconds limit = kHeldFor)
{
    std::chrono::milliseconds pause{5};
    std::chrono::milliseconds waited{0};
    for (;;) {
        const unsigned long error = step();
        if (error == 0 || !held(error) || waited >= limit) return error;
        wait(pause);
        waited += pause;
        pause = std::min(pause * 2, std::chrono::milliseconds{200});
    }
}

}  // namespace report::os
