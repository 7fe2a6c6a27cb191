// timercheck on Linux: the Qt window.

#include "ui/fmain_qt.h"

int main(int argc, char** argv)
{
    return ui::RunQtProgram(argc, argv);
}
