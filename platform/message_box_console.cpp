// The message box of a console program: its title and text, written to the
// stream that the program chose, each line indented under the title.

#include <iostream>
#include <string>

#include "platform/message_box.h"
#include "platform/message_box_console.h"

namespace platform {

namespace {

std::ostream* gConsoleBoxStream = &std::cout;
String gLastText;

void WriteAscii(std::ostream& out, const String& text)
{
    for (char16_t c : text) out << (c < 0x80 ? static_cast<char>(c) : '?');
}

}  // namespace

void SetConsoleBoxStream(std::ostream* stream)
{
    gConsoleBoxStream = stream;
}

const String& LastConsoleBoxText()
{
    return gLastText;
}

int ShowMessageBox(const String& title, const String& text, std::uint32_t)
{
    gLastText = text;
    if (gConsoleBoxStream == nullptr) return 1;
    std::ostream& out = *gConsoleBoxStream;
    out << "  ";
    WriteAscii(out, title);
    out << "\n    ";
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r') continue;
        if (text[i] == u'\n') {
            out << "\n    ";
            continue;
        }
        WriteAscii(out, String(1, text[i]));
    }
    out << '\n' << std::flush;
    return 1;
}

}  // namespace platform
