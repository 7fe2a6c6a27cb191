#pragma once
// The terminal and the command line: the arguments, the console, and the
// standard streams.

#include <string>
#include <string_view>
#include <vector>

#include "report/os/outcome.h"

namespace report::os {

// The terminal and the command line.
class Terminal {
public:
    virtual ~Terminal() = default;

    // Writes `text` to standard output and flushes it; a Failure that says
    // why when not all of it got out. Into a pipe whose reader has gone,
    // the program ends here, as filters end, by SIGPIPE (EndAsBrokenPipe).
    virtual Outcome<> WriteStandardOutput(std::string_view text) = 0;
    // Writes `text` to standard error, as it is: every message of the
    // program's own goes out here. It allocates nothing, so that it can say
    // that memory ran out.
    virtual void WriteStandardError(std::string_view text) = 0;
    // Whether standard error is a terminal (a console on Windows).
    virtual bool StandardErrorIsTerminal() = 0;
    // The program's arguments in UTF-8, whatever the system's code page: on
    // Windows from the wide command line, elsewhere as they came.
    virtual std::vector<std::string> Utf8Arguments(int argc, char** argv) = 0;
    // On Windows: has the console show the UTF-8 that the program writes,
    // and standard output take the bytes as written, without turning each
    // line break into CR LF. Nothing elsewhere, where both hold already.
    virtual void PrepareConsoleOutput() = 0;
    // Whether the console window closes when the program ends, taking the
    // report with it: on Windows, the program is the only process of its
    // console (started from Explorer, not from a shell) and both standard
    // input and output are that console. Never elsewhere, nor when either is
    // redirected, so that a script never waits.
    virtual bool ConsoleClosesWithTheProgram() = 0;
    // Asks for a key on the console and waits for one (or for the console's
    // input to end).
    virtual void WaitForAKey() = 0;
};

}  // namespace report::os
