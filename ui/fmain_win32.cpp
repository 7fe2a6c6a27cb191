#include "ui/fmain_win32.h"

#include <iostream>
#include <sstream>

namespace ui {

namespace {

constexpr wchar_t kClassName[] = L"timercheck.fMain";

const wchar_t* Wide(const char16_t* text)
{
    return reinterpret_cast<const wchar_t*>(text);
}

// The event boundary on Windows: the error line goes to standard error (when
// the program was started with one) and to the debugger output.
void RunStep(const char* name, void (fMain::*step)(), fMain& form)
{
    std::ostringstream line;
    if (!RunEventStep(name, [&] { (form.*step)(); }, line)) {
        std::cerr << line.str() << std::flush;
        OutputDebugStringA(line.str().c_str());
    }
}

}  // namespace

String Win32Label::Caption() const
{
    String text(static_cast<std::size_t>(GetWindowTextLengthW(mControl)), u'\0');
    const int copied = GetWindowTextW(mControl, reinterpret_cast<wchar_t*>(text.data()),
                                      static_cast<int>(text.size()) + 1);
    text.resize(static_cast<std::size_t>(copied));
    return text;
}

void Win32Label::SetCaption(const String& text)
{
    SetWindowTextW(mControl, Wide(text.c_str()));
}

fMainWin32::fMainWin32(HINSTANCE instance)
{
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &fMainWin32::WindowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
    windowClass.hIcon = LoadIconW(nullptr, reinterpret_cast<LPCWSTR>(IDI_APPLICATION));
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = kClassName;
    RegisterClassExW(&windowClass);  // fails harmlessly when already registered

    constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW;
    RECT frame{0, 0, TwipsToPixels(kClientWidthTwips), TwipsToPixels(kClientHeightTwips)};
    AdjustWindowRect(&frame, kStyle, FALSE);
    mWindow = CreateWindowExW(0, kClassName, Wide(kTitle), kStyle, CW_USEDEFAULT, CW_USEDEFAULT,
                              frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr,
                              instance, this);
    if (mWindow == nullptr) throw std::runtime_error("the window could not be created");
    CreateChildren();
    SetTimer(mWindow, kTimer1, kTimerIntervalMs, nullptr);
    SetTimer(mWindow, kTimer2, kTimerIntervalMs, nullptr);
}

fMainWin32::~fMainWin32()
{
    if (mWindow != nullptr) {
        SetWindowLongPtrW(mWindow, GWLP_USERDATA, 0);
        DestroyWindow(mWindow);
    }
}

void fMainWin32::CreateChildren()
{
    const auto font = reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT));
    const auto instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(mWindow, GWLP_HINSTANCE));
    // Created in tab order.
    for (std::size_t i = 0; i < mLabels.size(); ++i) {
        const LabelLayout& layout = kLabelLayout[i];
        HWND control = CreateWindowExW(0, L"STATIC", Wide(layout.name), WS_CHILD | WS_VISIBLE | SS_LEFT,
                                       TwipsToPixels(layout.left), TwipsToPixels(layout.top),
                                       TwipsToPixels(layout.width), TwipsToPixels(layout.height), mWindow,
                                       reinterpret_cast<HMENU>(static_cast<INT_PTR>(i + 1)), instance, nullptr);
        SendMessageW(control, WM_SETFONT, font, FALSE);
        mLabels[i] = std::make_unique<Win32Label>(control);
    }
    mForm = std::make_unique<fMain>(*mLabels[0], *mLabels[1], *mLabels[2], *mLabels[3]);
}

void fMainWin32::Load()
{
    RunStep("load", &fMain::Form_Load, *mForm);
}

void fMainWin32::Show(int showCommand)
{
    ShowWindow(mWindow, showCommand);
    UpdateWindow(mWindow);
}

LRESULT CALLBACK fMainWin32::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* self = reinterpret_cast<fMainWin32*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
    case WM_TIMER:
        if (self != nullptr && self->mForm) {
            if (wParam == kTimer1) RunStep("Timer1 tick", &fMain::Timer1_Timer, *self->mForm);
            if (wParam == kTimer2) RunStep("Timer2 tick", &fMain::Timer2_Timer, *self->mForm);
        }
        return 0;
    case WM_DESTROY:
        KillTimer(window, kTimer1);
        KillTimer(window, kTimer2);
        if (self != nullptr) {
            self->mWindow = nullptr;
            PostQuitMessage(0);
        }
        return 0;
    default:
        return DefWindowProcW(window, message, wParam, lParam);
    }
}

int RunWin32Program(HINSTANCE instance, int showCommand)
{
    fMainWin32 window(instance);
    window.Load();
    window.Show(showCommand);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return static_cast<int>(message.wParam);
}

}  // namespace ui
