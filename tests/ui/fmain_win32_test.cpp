// The Win32 window's start when Windows refuses to create the window: the
// program says why in a box and ends with status 1. A CBT hook on this
// thread refuses the creation (as Windows does when a hook returns nonzero
// for HCBT_CREATEWND), reads the box that follows and closes it.

#include <windows.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cwchar>
#include <string>

#include "ui/fmain_win32.h"

namespace {

struct Seen {
    HHOOK hook = nullptr;
    int refused = 0;
    int boxes = 0;
    std::wstring title;
    std::wstring text;
};

Seen gSeen;

std::wstring TextOf(HWND window)
{
    wchar_t text[512] = {};
    GetWindowTextW(window, text, static_cast<int>(std::size(text)));
    return text;
}

LRESULT CALLBACK RefuseTheForm(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HCBT_CREATEWND) {
        const LPCWSTR name = reinterpret_cast<CBT_CREATEWNDW*>(lParam)->lpcs->lpszClass;
        if (!IS_INTRESOURCE(name) && std::wcscmp(name, L"timercheck.fMain") == 0) {
            ++gSeen.refused;
            return 1;
        }
    } else if (code == HCBT_ACTIVATE) {
        const auto window = reinterpret_cast<HWND>(wParam);
        wchar_t className[32] = {};
        GetClassNameW(window, className, static_cast<int>(std::size(className)));
        if (std::wcscmp(className, L"#32770") == 0) {
            // A message box: its text is the static control 0xFFFF.
            ++gSeen.boxes;
            gSeen.title = TextOf(window);
            gSeen.text = TextOf(GetDlgItem(window, 0xFFFF));
            PostMessageW(window, WM_COMMAND, IDOK, 0);
        }
    }
    return CallNextHookEx(gSeen.hook, code, wParam, lParam);
}

TEST(fMainWin32Start, AWindowThatCannotBeCreatedIsReportedInABoxAndEndsWithStatusOne)
{
    gSeen.hook = SetWindowsHookExW(WH_CBT, &RefuseTheForm, nullptr, GetCurrentThreadId());
    ASSERT_NE(gSeen.hook, nullptr);
    const int status = ui::RunWin32Program(GetModuleHandleW(nullptr), SW_SHOWNORMAL);
    UnhookWindowsHookEx(gSeen.hook);

    EXPECT_EQ(status, 1);
    EXPECT_EQ(gSeen.refused, 1);
    EXPECT_EQ(gSeen.boxes, 1) << "the speed-test box must not follow a failed start";
    EXPECT_EQ(gSeen.title, L"Form1");
    // The reason in Windows' words and its number, where Windows set one.
    const std::wstring prefix = L"timercheck cannot start: the window could not be created";
    EXPECT_THAT(gSeen.text,
                testing::AnyOf(testing::Eq(prefix),
                               testing::AllOf(testing::StartsWith(prefix + L" (error "), testing::HasSubstr(L"): "))));
}

}  // namespace
