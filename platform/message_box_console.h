#pragma once
// Where the console program's message box (message_box_console.cpp) writes.

#include <ostream>

#include "platform/types.h"

namespace platform {

// The box writes to `stream`; with nullptr it writes nothing. Standard
// output until set.
void SetConsoleBoxStream(std::ostream* stream);

// The text of the latest box, shown or not.
const String& LastConsoleBoxText();

}  // namespace platform
