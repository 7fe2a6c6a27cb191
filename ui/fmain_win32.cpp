#include "ui/fmain_win32.h"

// The accessibility GUIDs are defined here, their one user.
#include <initguid.h>
#include <oleacc.h>

#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>

namespace ui {

namespace {

constexpr wchar_t kClassName[] = L"timercheck.fMain";
constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW;
constexpr UINT kDpiChanged = 0x02E0;        // WM_DPICHANGED, Windows 8.1 and later
constexpr UINT kGetDpiScaledSize = 0x02E4;  // WM_GETDPISCALEDSIZE, Windows 10 1703 and later

const wchar_t* Wide(const char16_t* text)
{
    return reinterpret_cast<const wchar_t*>(text);
}

// The event boundary on Windows: the error line goes to standard error (when
// the program was started with one) and to the debugger output.
void RunStep(const char* name, void (fMain::*step)(), fMain& form)
{
    std::ostringstream line;
    if (!RunEventStep(
            name, [&] { (form.*step)(); }, line)) {
        std::cerr << line.str() << std::flush;
        OutputDebugStringA(line.str().c_str());
    }
}

// A user32 function of Windows 10 (1607) and later, or null where the
// system lacks it; looked up at run time so that the program starts there.
template <typename Function>
Function User32(const char* name)
{
    const HMODULE user32 = GetModuleHandleW(L"user32.dll");
    const FARPROC found = user32 != nullptr ? GetProcAddress(user32, name) : nullptr;
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(found));
}

using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
using AdjustWindowRectExForDpiFn = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
using SystemParametersInfoForDpiFn = BOOL(WINAPI*)(UINT, UINT, PVOID, UINT, UINT);
using GetSystemMetricsForDpiFn = int(WINAPI*)(int, UINT);

// The DPI that `window` is shown at: its own where the system tells it
// (per-monitor), else the screen's.
UINT DpiOf(HWND window)
{
    static const auto getDpiForWindow = User32<GetDpiForWindowFn>("GetDpiForWindow");
    if (getDpiForWindow != nullptr) {
        if (const UINT dpi = getDpiForWindow(window); dpi != 0) return dpi;
    }
    const HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<UINT>(dpi) : kLogicalDpi;
}

// The outer size of a window whose client area is the form's at `dpi`.
SIZE FrameSizeAt(UINT dpi)
{
    static const auto adjustForDpi = User32<AdjustWindowRectExForDpiFn>("AdjustWindowRectExForDpi");
    const int dpiValue = static_cast<int>(dpi);
    RECT frame{0, 0, TwipsToPixelsAt(kClientWidthTwips, dpiValue), TwipsToPixelsAt(kClientHeightTwips, dpiValue)};
    if (adjustForDpi != nullptr) {
        adjustForDpi(&frame, kStyle, FALSE, 0, dpi);
    } else {
        AdjustWindowRectEx(&frame, kStyle, FALSE, 0);
    }
    return {frame.right - frame.left, frame.bottom - frame.top};
}

// The system's message font at `dpi`, or null when it cannot be made.
HFONT MessageFontAt(UINT dpi)
{
    static const auto forDpi = User32<SystemParametersInfoForDpiFn>("SystemParametersInfoForDpi");
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    const BOOL found = forDpi != nullptr ? forDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi)
                                         : SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    return found ? CreateFontIndirectW(&metrics.lfMessageFont) : nullptr;
}

// A system metric at `dpi`, where the system can scale it.
int MetricAt(int metric, UINT dpi)
{
    static const auto forDpi = User32<GetSystemMetricsForDpiFn>("GetSystemMetricsForDpi");
    return forDpi != nullptr ? forDpi(metric, dpi) : GetSystemMetrics(metric);
}

// The program's icon at the size of the metrics given, at `dpi`.
HICON LoadProgramIcon(HINSTANCE instance, int widthMetric, int heightMetric, UINT dpi = kLogicalDpi)
{
    return static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(fMainWin32::kIconId), IMAGE_ICON,
                                         MetricAt(widthMetric, dpi), MetricAt(heightMetric, dpi), LR_DEFAULTCOLOR));
}

// An exception's text: the system's words in it (std::system_category)
// come in the ANSI code page.
std::wstring FromAnsi(const char* text)
{
    std::wstring wide(static_cast<std::size_t>(MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0)), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), static_cast<int>(wide.size()));
    wide.pop_back();  // the terminating null, counted in the size
    return wide;
}

}  // namespace

String Win32Label::Caption() const
{
    String text(static_cast<std::size_t>(GetWindowTextLengthW(mControl)), u'\0');
    const int copied =
        GetWindowTextW(mControl, reinterpret_cast<wchar_t*>(text.data()), static_cast<int>(text.size()) + 1);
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
    windowClass.hIcon = LoadProgramIcon(instance, SM_CXICON, SM_CYICON);
    windowClass.hIconSm = LoadProgramIcon(instance, SM_CXSMICON, SM_CYSMICON);
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = kClassName;
    RegisterClassExW(&windowClass);  // fails harmlessly when already registered

    // Made at the 96-dpi size, then sized for the DPI of the monitor that
    // it landed on, which is known only once it exists.
    const SIZE initial = FrameSizeAt(kLogicalDpi);
    mWindow = CreateWindowExW(0, kClassName, Wide(kTitle), kStyle, CW_USEDEFAULT, CW_USEDEFAULT, initial.cx, initial.cy,
                              nullptr, nullptr, instance, this);
    if (mWindow == nullptr) {
        // With the reason in Windows' words where it set an error code
        // (a hook's refusal leaves none).
        const DWORD error = GetLastError();
        if (error == 0) throw std::runtime_error("the window could not be created");
        throw std::system_error(static_cast<int>(error), std::system_category(),
                                "the window could not be created (error " + std::to_string(error) + ")");
    }
    const UINT dpi = DpiOf(mWindow);
    const SIZE frame = FrameSizeAt(dpi);
    SetWindowPos(mWindow, nullptr, 0, 0, frame.cx, frame.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    CreateChildren();
    LayOut(dpi);
    SetIcons(dpi);
    AnnotateLabels();
    SetTimer(mWindow, kTimer1, kTimerIntervalMs, nullptr);
    SetTimer(mWindow, kTimer2, kTimerIntervalMs, nullptr);
}

fMainWin32::~fMainWin32()
{
    if (mWindow != nullptr) {
        SetWindowLongPtrW(mWindow, GWLP_USERDATA, 0);
        DestroyWindow(mWindow);
    }
    if (mFont != nullptr) DeleteObject(mFont);
    for (HICON icon : {mIconBig, mIconSmall}) {
        if (icon != nullptr) DestroyIcon(icon);
    }
    if (mAccessibility != nullptr) mAccessibility->Release();
}

void fMainWin32::AnnotateLabels()
{
    // Screen readers read a static control's text as its name; the row's
    // meaning goes in as its description, through the dynamic annotation
    // service (COM, initialised by RunWin32Program).
    if (FAILED(CoCreateInstance(CLSID_AccPropServices, nullptr, CLSCTX_INPROC_SERVER, IID_IAccPropServices,
                                reinterpret_cast<void**>(&mAccessibility)))
        || mAccessibility == nullptr) {
        mAccessibility = nullptr;
        return;
    }
    for (std::size_t i = 0; i < mControls.size(); ++i) {
        mAccessibility->SetHwndPropStr(mControls[i], static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF,
                                       PROPID_ACC_DESCRIPTION, Wide(kLabelLayout[i].description));
    }
}

void fMainWin32::ClearAnnotations()
{
    if (mAccessibility == nullptr) return;
    MSAAPROPID description = PROPID_ACC_DESCRIPTION;
    for (HWND control : mControls) {
        mAccessibility->ClearHwndProps(control, static_cast<DWORD>(OBJID_CLIENT), CHILDID_SELF, &description, 1);
    }
}

void fMainWin32::SetIcons(UINT dpi)
{
    const auto instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(mWindow, GWLP_HINSTANCE));
    HICON big = LoadProgramIcon(instance, SM_CXICON, SM_CYICON, dpi);
    HICON small = LoadProgramIcon(instance, SM_CXSMICON, SM_CYSMICON, dpi);
    SendMessageW(mWindow, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
    SendMessageW(mWindow, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
    // The window shows the new ones now; the old ones can go.
    for (HICON old : {mIconBig, mIconSmall}) {
        if (old != nullptr) DestroyIcon(old);
    }
    mIconBig = big;
    mIconSmall = small;
}

void fMainWin32::CreateChildren()
{
    const auto instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(mWindow, GWLP_HINSTANCE));
    // Created in tab order; LayOut places them.
    for (std::size_t i = 0; i < mLabels.size(); ++i) {
        mControls[i] =
            CreateWindowExW(0, L"STATIC", Wide(kLabelLayout[i].name), WS_CHILD | WS_VISIBLE | SS_LEFT, 0, 0, 0, 0,
                            mWindow, reinterpret_cast<HMENU>(static_cast<INT_PTR>(i + 1)), instance, nullptr);
        mLabels[i] = std::make_unique<Win32Label>(mControls[i]);
    }
    mForm = std::make_unique<fMain>(*mLabels[0], *mLabels[1], *mLabels[2], *mLabels[3]);
}

void fMainWin32::LayOut(UINT dpi)
{
    const int dpiValue = static_cast<int>(dpi);
    HFONT font = MessageFontAt(dpi);
    for (std::size_t i = 0; i < mControls.size(); ++i) {
        const LabelLayout& layout = kLabelLayout[i];
        SetWindowPos(mControls[i], nullptr, TwipsToPixelsAt(layout.left, dpiValue),
                     TwipsToPixelsAt(layout.top, dpiValue), TwipsToPixelsAt(layout.width, dpiValue),
                     TwipsToPixelsAt(layout.height, dpiValue), SWP_NOZORDER | SWP_NOACTIVATE);
        if (font != nullptr) SendMessageW(mControls[i], WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
    }
    // The labels hold the new font now; the old one can go.
    if (font != nullptr) {
        if (mFont != nullptr) DeleteObject(mFont);
        mFont = font;
    }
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
    case kDpiChanged:
        // Moved to a monitor of another scale: take the size that the system
        // suggests for it and lay the labels out again.
        if (self != nullptr) {
            const auto* suggested = reinterpret_cast<const RECT*>(lParam);
            SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                         suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
            self->LayOut(HIWORD(wParam));
            self->SetIcons(HIWORD(wParam));
        }
        return 0;
    case kGetDpiScaledSize:
        // Asked, before a move to a monitor of another scale, what size the
        // window will take there: the one whose client area keeps the form's
        // size in twips, exactly, not the system's linear scaling.
        if (self != nullptr) {
            *reinterpret_cast<SIZE*>(lParam) = FrameSizeAt(static_cast<UINT>(wParam));
            return TRUE;
        }
        return FALSE;
    case WM_SETTINGCHANGE:
        // A new text size or message font: the labels take it at once.
        if (self != nullptr && wParam == SPI_SETNONCLIENTMETRICS) self->LayOut(DpiOf(window));
        return DefWindowProcW(window, message, wParam, lParam);
    case WM_THEMECHANGED:
        if (self != nullptr) self->LayOut(DpiOf(window));
        return DefWindowProcW(window, message, wParam, lParam);
    case WM_DESTROY:
        KillTimer(window, kTimer1);
        KillTimer(window, kTimer2);
        if (self != nullptr) {
            self->ClearAnnotations();
            self->mWindow = nullptr;
            PostQuitMessage(0);
        }
        return 0;
    default: return DefWindowProcW(window, message, wParam, lParam);
    }
}

namespace {

int RunWindow(HINSTANCE instance, int showCommand)
{
    std::optional<fMainWin32> window;
    try {
        window.emplace(instance);
    } catch (const std::exception& error) {
        // Without its window the program cannot run. It has no console, so
        // it says why in a box, and ends with status 1.
        const std::wstring text = L"timercheck cannot start: " + FromAnsi(error.what());
        MessageBoxW(nullptr, text.c_str(), Wide(kTitle), MB_ICONERROR | MB_OK);
        return 1;
    }
    window->Load();
    window->Show(showCommand);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return static_cast<int>(message.wParam);
}

}  // namespace

int RunWin32Program(HINSTANCE instance, int showCommand)
{
    // COM for the accessibility annotations; the program runs without them
    // where it cannot start.
    const bool com = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    const int status = RunWindow(instance, showCommand);
    if (com) CoUninitialize();
    return status;
}

}  // namespace ui
