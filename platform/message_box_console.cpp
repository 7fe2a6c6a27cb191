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

}  // namespace

void SetConsoleBoxStream(std::ostream* stream)
{
    gConsoleBoxStream = stream;
}

const String& LastConsoleBoxText()
{
    return gLastText;
}

std::vector<std::string> AsciiLines(const String& text)
{
    std::vector<std::string> lines(1);
    for (char16_t c : text) {
        if (c == u'\r') continue;
        if (c == u'\n') {
            lines.emplace_back();
        } else {
            lines.back() += c < 0x80 ? static_cast<char>(c) : '?';
        }
    }
    return lines;
}

int ShowMessageBox(const String& title, const String& text, std::uint32_t)
{
    gLastText = text;
    if (gConsoleBoxStream == nullptr) return 1;
    std::ostream& out = *gConsoleBoxStream;
    out << "  " << AsciiLines(title).front() << '\n';
    for (const std::string& line : AsciiLines(text)) out << "    " << line << '\n';
    out << std::flush;
    return 1;
}

}  // namespace platform
