#pragma once
// What the report asks of its terminal and command line. One source per
// platform (terminal_posix.cpp, terminal_win32.cpp).

#include <string>
#include <vector>

namespace report::os {

// Whether standard error is a terminal (a console on Windows).
bool StandardErrorIsTerminal();

// The program's arguments in UTF-8, whatever the system's code page: on
// Windows from the wide command line, elsewhere as they came.
std::vector<std::string> Utf8Arguments(int argc, char** argv);

// On Windows: has the console show the UTF-8 that the program writes, and
// standard output take the bytes as written, without turning each line
// break into CR LF (the metrics and JSON that it carries are read by
// programs). Nothing elsewhere, where both hold already.
void PrepareConsoleOutput();

// Whether the console window closes when the program ends, taking the
// report with it: on Windows, the program is the only process of its
// console (started from Explorer, not from a shell) and both standard
// input and output are that console. Never elsewhere, nor when either is
// redirected, so that a script never waits.
bool ConsoleClosesWithTheProgram();

// Asks for a key on the console and waits for one (or for the console's
// input to end).
void WaitForAKey();

}  // namespace report::os
