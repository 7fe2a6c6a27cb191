#pragma once
// Standard-stream hygiene for the programs, whose only channel for errors
// is standard error. One source per platform (posix/std_streams.cpp,
// win32/std_streams.cpp).

namespace timercheck::platform {

// Call first thing in main. Fills any of descriptors 0, 1 and 2 that is
// closed with /dev/null, so that no later open (the display connection, an
// output file) takes a standard descriptor and receives what is meant for
// standard output or error. The stand-in is opened the other way round
// (standard input for writing, the outputs for reading), so that using it
// fails with EBADF as the closed descriptor would have: a program still sees
// that its output cannot be written. Windows gives new handles no standard
// slot, so there it does nothing.
void OpenClosedStandardStreams() noexcept;

// Lets a write to a pipe or socket whose reader has gone fail with EPIPE
// instead of ending the process with SIGPIPE: for a long-lived program,
// such a line is lost and the program goes on. Nothing to do on Windows,
// which has no such signal.
void IgnoreBrokenPipes() noexcept;

}  // namespace timercheck::platform
