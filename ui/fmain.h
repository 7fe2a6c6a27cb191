#pragma once
// fMain: the program's one window, in toolkit-free form. Its load step and
// its two one-second timer steps work on four labels and the one cTimer; a
// toolkit adapter (fmain_qt, fmain_win32) creates the real window, hands
// its labels in and delivers the events through RunEventStep.

#include <memory>
#include <ostream>
#include <stdexcept>
#include <string_view>

#include "platform/types.h"
#include "timing/ctimer.h"
#include "ui/layout.h"

namespace ui {

using timercheck::platform::String;

// A static text label that the steps read and write.
class Label {
public:
    virtual ~Label() = default;
    virtual String Caption() const = 0;
    virtual void SetCaption(const String& text) = 0;
};

inline constexpr char16_t kTitle[] = u"Form1";
inline constexpr int kTimerIntervalMs = 1000;

// Raised by a Timer1 tick that arrives when the load step did not create the
// timing component (its construction failed).
class NoTimerError : public std::logic_error {
public:
    NoTimerError() : std::logic_error("the timing component was not created") {}
};

class fMain {
public:
    // The labels must outlive the window's steps.
    fMain(Label& label1, Label& label2, Label& label3, Label& label4);

    // Runs once before the window is first shown: creates and calibrates the
    // timing component, runs its speed test (which shows the report box and
    // returns when the user closes it), writes the seconds into Label3 and
    // starts the first measurement.
    void Form_Load();

    // Every second: shows the interval measured since the last start in
    // Label4, the date and time in Label1, and starts the next measurement.
    void Timer1_Timer();

    // Every second: adds one to the count that Label2 shows.
    void Timer2_Timer();

private:
    Label& Label1;
    Label& Label2;
    Label& Label3;
    Label& Label4;
    std::unique_ptr<timercheck::timing::cTimer> mTimer;
};

// The event boundary of a toolkit adapter: runs one step and, when the step
// raises an error, writes one line naming the step and the error to
// `errors`, so the program goes on. A line that cannot be written (its
// reader has gone) is dropped; each later line is tried afresh. Returns
// whether the step completed.
template <typename Step>
bool RunEventStep(std::string_view step, Step&& run, std::ostream& errors)
{
    const auto report = [&](std::string_view what) {
        errors.clear();
        errors << "timercheck: " << step << ": " << what << '\n' << std::flush;
        errors.clear();
    };
    try {
        run();
        return true;
    } catch (const std::exception& error) {
        report(error.what());
    } catch (...) {
        report("unknown error");
    }
    return false;
}

}  // namespace ui
