#pragma once
// fMain on the Win32 API: the "Form1" window with four STATIC labels and two
// SetTimer timers of one second, delivering the load and tick events to
// fMain. The window is laid out at its own DPI and again whenever that
// changes (per-monitor DPI awareness), in the system's message font.

#include <windows.h>

#include <array>
#include <memory>

#include "ui/fmain.h"
#include "ui/resource_ids.h"

struct IAccPropServices;

namespace ui {

// A Label over a STATIC control.
class Win32Label final : public Label {
public:
    explicit Win32Label(HWND control) : mControl(control) {}
    String Caption() const override;
    void SetCaption(const String& text) override;

private:
    HWND mControl;
};

class fMainWin32 {
public:
    // Creates the window (not shown), its labels with their initial texts and
    // the two timers, which run from here on.
    explicit fMainWin32(HINSTANCE instance);
    ~fMainWin32();
    fMainWin32(const fMainWin32&) = delete;
    fMainWin32& operator=(const fMainWin32&) = delete;

    // The load step, inside the event boundary. Call once, before Show().
    void Load();
    void Show(int showCommand);
    HWND Window() const { return mWindow; }

    // Timer identifiers of SetTimer.
    static constexpr UINT_PTR kTimer1 = 1;
    static constexpr UINT_PTR kTimer2 = 2;

    // The resource identifier of the program's icon.
    static constexpr int kIconId = TIMERCHECK_ICON_ID;

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void CreateChildren();
    // Sizes the labels and gives them the message font for `dpi`, made
    // anew from the system's current metrics.
    void LayOut(UINT dpi);
    // Gives the window the program's icons at the sizes for `dpi`.
    void SetIcons(UINT dpi);
    // Gives each label what its row is as its accessible description, and
    // takes it back while the labels still exist.
    void AnnotateLabels();
    void ClearAnnotations();

    HWND mWindow = nullptr;
    std::array<HWND, 4> mControls{};
    std::array<std::unique_ptr<Win32Label>, 4> mLabels;
    std::unique_ptr<fMain> mForm;
    HFONT mFont = nullptr;
    HICON mIconBig = nullptr, mIconSmall = nullptr;
    IAccPropServices* mAccessibility = nullptr;
};

// Starts the program: creates the window, runs the load step, shows the
// window and runs the message loop until it is closed. Returns the exit code.
int RunWin32Program(HINSTANCE instance, int showCommand);

}  // namespace ui
