#pragma once
// Where the console program's message box (message_box_console.cpp) writes.

#include <ostream>
#include <string>
#include <vector>

#include "platform/types.h"

namespace platform {

// The box writes to `stream`; with nullptr it writes nothing. Standard
// output until set.
void SetConsoleBoxStream(std::ostream* stream);

// The text of the latest box, shown or not.
const String& LastConsoleBoxText();

// `text` as ASCII lines, split at its line breaks, with '?' for every
// character beyond ASCII: how the console shows a box's text.
std::vector<std::string> AsciiLines(const String& text);

}  // namespace platform
