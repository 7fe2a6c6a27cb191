// timercheck on Linux: the Qt window.

#include "platform/std_streams.h"
#include "ui/fmain_qt.h"

int main(int argc, char** argv)
{
    timercheck::platform::OpenClosedStandardStreams();
    timercheck::platform::IgnoreBrokenPipes();
    return ui::RunQtProgram(argc, argv);
}
