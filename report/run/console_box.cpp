#include "report/run/console_box.h"

#include <cassert>
#include <iostream>

#include "platform/message_box.h"
#include "platform/text.h"

namespace report {

namespace {

// The box that ShowMessageBox writes to: a free function that the timing
// component calls cannot be handed one.
ConsoleBox* gOpen = nullptr;

void Write(std::ostream& out, const timercheck::platform::String& title, const timercheck::platform::String& text)
{
    out << "  " << BoxLines(title).front() << '\n';
    for (const std::string& line : BoxLines(text)) out << "    " << line << '\n';
    out << std::flush;
}

}  // namespace

ConsoleBox::ConsoleBox()
{
    assert(gOpen == nullptr && "one ConsoleBox at a time");
    gOpen = this;
}

ConsoleBox::~ConsoleBox()
{
    gOpen = nullptr;
}

void ConsoleBox::Show(const timercheck::platform::String& /*title*/, const timercheck::platform::String& text)
{
    mTexts.push_back(text);
}

std::vector<std::string> BoxLines(const timercheck::platform::String& text)
{
    std::vector<std::string> lines;
    std::size_t begin = 0;
    for (;;) {
        const std::size_t end = text.find(u'\n', begin);
        timercheck::platform::String line =
            text.substr(begin, end == timercheck::platform::String::npos ? end : end - begin);
        if (!line.empty() && line.back() == u'\r') line.pop_back();
        lines.push_back(timercheck::platform::ToUtf8(line));
        if (end == timercheck::platform::String::npos) return lines;
        begin = end + 1;
    }
}

}  // namespace report

namespace timercheck::platform {

int ShowMessageBox(const String& title, const String& text, std::uint32_t)
{
    if (report::gOpen != nullptr) {
        report::gOpen->Show(title, text);
    } else {
        report::Write(std::cout, title, text);
    }
    return 1;  // OK
}

}  // namespace timercheck::platform
