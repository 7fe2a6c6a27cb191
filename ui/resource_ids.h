#pragma once
// The identifiers of the Windows program's resources, shared by its
// resource script (timercheck.rc.in) and its code, so plain #defines.

// The program's icon: the window class's icons, and what Explorer shows.
#define TIMERCHECK_ICON_ID 1
