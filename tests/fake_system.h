#pragma once
// A scripted stand-in for the operating-system calls of platform/kernel32.h
// and the message box of platform/message_box.h. Linking fake_system.cpp
// into a test replaces the real calls: each counter read, frequency query
// and tick count takes the next scripted value, and every box is recorded.

#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/types.h"

namespace fake {

struct CounterRead {
    std::int64_t count = 0;
    std::int32_t flag = 1;  // the success flag that the read returns
};

struct ShownBox {
    timercheck::platform::String title;
    timercheck::platform::String text;
    std::uint32_t style = 0;
};

struct System {
    std::deque<CounterRead> counterReads;
    std::int64_t frequency = 1'000'000;
    std::deque<std::uint32_t> ticks;
    std::vector<ShownBox> boxes;
    // Runs while a box is "open", before the call returns.
    std::function<void()> whileBoxOpen;
    // One letter per call, in call order: C counter, F frequency, T tick, B box.
    std::string calls;

    // Queues counter reads of these counts, each reporting success.
    void QueueCounts(std::initializer_list<std::int64_t> counts)
    {
        for (auto count : counts) counterReads.push_back({count, 1});
    }
};

// The one fake that the linked calls use; fixtures reset it per test.
System& Os();
void ResetOs();

}  // namespace fake
