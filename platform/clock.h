#pragma once
// The current local date and time. One source per platform defines
// CurrentDateTime (posix/clock.cpp, win32/clock.cpp).

namespace timercheck::platform {

// A local calendar date and wall-clock time, to the second.
struct DateTime {
    int year = 0;
    int month = 0;   // 1-12
    int day = 0;     // 1-31
    int hour = 0;    // 0-23
    int minute = 0;  // 0-59
    int second = 0;  // 0-60, 60 for a leap second

    friend bool operator==(const DateTime&, const DateTime&) = default;
};

// The current local date and time; the time in UTC where the system cannot
// give the local one, and a DateTime of zeros where it cannot give either.
DateTime CurrentDateTime();

}  // namespace timercheck::platform
