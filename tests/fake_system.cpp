/*
 * Answers the counter, frequency, tick and message-box calls from one shared System, which a test
 * scripts beforehand and inspects afterwards.
 */
#include "fake_system.h"

#include <gtest/gtest.h>

#include "platform/kernel32.h"
#include "platform/message_box.h"

namespace fake {

System& Os()
{
    static System system;
    return system;
}

void ResetOs()
{
    // Assigns in place, so references already taken from Os() stay valid.
    Os() = System{};
}

}  // namespace fake

namespace timercheck::platform {

std::int32_t QueryPerformanceCounter(std::int64_t* count) noexcept
{
    auto& os = fake::Os();
    os.calls += 'C';
    // front() on an empty deque is undefined; an exhausted script fails the test but returns,
    // leaving *count unwritten.
    if (os.counterReads.empty()) {
        ADD_FAILURE() << "unscripted counter read";
        return 0;
    }
    const auto read = os.counterReads.front();
    os.counterReads.pop_front();
    *count = read.count;
    return read.flag;
}

std::int32_t QueryPerformanceFrequency(std::int64_t* frequency) noexcept
{
    auto& os = fake::Os();
    os.calls += 'F';
    *frequency = os.frequency;
    return 1;
}

std::uint32_t GetTickCount() noexcept
{
    auto& os = fake::Os();
    os.calls += 'T';
    if (os.ticks.empty()) {
        ADD_FAILURE() << "unscripted tick count";
        return 0;
    }
    const auto tick = os.ticks.front();
    os.ticks.pop_front();
    return tick;
}

int ShowMessageBox(const String& title, const String& text, std::uint32_t style)
{
    auto& os = fake::Os();
    os.calls += 'B';
    os.boxes.push_back({title, text, style});
    // Runs after the box is recorded, so the callback finds it in boxes and its own calls log
    // after 'B'.
    if (os.whileBoxOpen) os.whileBoxOpen();
    return 1;
}

}  // namespace timercheck::platform
