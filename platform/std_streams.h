#pragma once
// Process hygiene for a long-lived Unix program whose only channel for
// errors is standard error.

namespace platform {

// Call first thing in main. Opens /dev/null on any of descriptors 0, 1 and
// 2 that is closed, so that no later open (the display connection, say)
// takes a standard descriptor and receives what is meant for standard error.
// Also lets a write to a pipe or socket whose reader has gone fail with
// EPIPE instead of ending the process with SIGPIPE: such a line is lost and
// the program goes on.
void PrepareStandardStreams() noexcept;

}  // namespace platform
