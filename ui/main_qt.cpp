// timercheck on Linux: the Qt window.

#include "platform/std_streams.h"
#include "ui/fmain_qt.h"

int main(int argc, char** argv)
{
    platform::OpenClosedStandardStreams();
    platform::IgnoreBrokenPipes();
    return ui::RunQtProgram(argc, argv);
}
