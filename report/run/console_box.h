#pragma once
// The message box of timercheck-report. The timing component's speed test
// shows its report through timercheck::platform::ShowMessageBox, which this program
// defines in console_box.cpp: there is no window, so the box is written to
// the terminal, and its text goes back to whoever opened the ConsoleBox.

#include <string>
#include <vector>

#include "platform/types.h"

namespace report {

// While a ConsoleBox lives, the text of every box shown is kept for the
// owner and written nowhere: the owner's reporters show it.
// With none alive a box writes its title and its lines, indented under the
// title, to standard output. One lives at a time.
class ConsoleBox {
public:
    ConsoleBox();
    ~ConsoleBox();
    ConsoleBox(const ConsoleBox&) = delete;
    ConsoleBox& operator=(const ConsoleBox&) = delete;

    // The text of each box shown while this one lived, in order.
    const std::vector<timercheck::platform::String>& Texts() const { return mTexts; }

    // Keeps one box's text.
    void Show(const timercheck::platform::String& title, const timercheck::platform::String& text);

private:
    std::vector<timercheck::platform::String> mTexts;
};

// `text` as UTF-8 lines, split at its line breaks (CR LF or LF): how the
// terminal shows a box's text.
std::vector<std::string> BoxLines(const timercheck::platform::String& text);

}  // namespace report
