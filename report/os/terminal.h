#pragma once
// What the report asks of its terminal. One source per platform
// (terminal_posix.cpp, terminal_win32.cpp).

namespace report::os {

// Whether standard error is a terminal (a console on Windows).
bool StandardErrorIsTerminal();

}  // namespace report::os
