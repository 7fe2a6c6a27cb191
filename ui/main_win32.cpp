// timercheck on Windows: the Win32 window.

#include "ui/fmain_win32.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand)
{
    return ui::RunWin32Program(instance, showCommand);
}
