#pragma once
// fMain on Qt 6 Widgets: the "Form1" window with its four labels and two
// precise one-second timers, delivering the load and tick events to fMain.

#include <QLabel>
#include <QTimer>
#include <QWidget>

#include <array>
#include <memory>

#include "ui/fmain.h"

namespace ui {

// A Label over a QLabel. Screen readers read the label's text as its
// name, which Qt announces afresh with each new text, and what the row is
// as its description.
class QtLabel final : public Label {
public:
    explicit QtLabel(QLabel& label) : mLabel(label) {}
    String Caption() const override { return mLabel.text().toStdU16String(); }
    void SetCaption(const String& text) override;

private:
    QLabel& mLabel;
};

class fMainWindow final : public QWidget {
public:
    // Creates the window, its labels with their initial texts and the two
    // timers, which run from here on. The window is not shown.
    fMainWindow();

    // The load step, inside the event boundary. Call once, before show().
    void Load();

    QTimer& Timer1() { return mTimer1; }
    QTimer& Timer2() { return mTimer2; }

private:
    // The QLabels are children of the window; these adapt them for fMain.
    std::array<std::unique_ptr<QtLabel>, 4> mLabels;
    QTimer mTimer1;
    QTimer mTimer2;
    std::unique_ptr<fMain> mForm;
};

// Starts the program: checks that a display can be reached, creates the
// application and the window, runs the load step, shows the window and runs
// the event loop until it is closed. Returns the process's exit status.
int RunQtProgram(int argc, char** argv);

}  // namespace ui
