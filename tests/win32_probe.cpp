// Drives the real timercheck.exe from outside, as a user would: waits for
// the report box, checks that the window is not shown yet, closes the box,
// checks the window's client area, lets the timers tick for three seconds,
// reads the tick-count row and closes the window. Exits 0 when all holds.

#include <windows.h>

#include <cstdio>
#include <string>

namespace {

HWND WaitForWindow(const wchar_t* title, bool visible, DWORD timeoutMs)
{
    for (DWORD waited = 0; waited < timeoutMs; waited += 50) {
        HWND window = FindWindowW(nullptr, title);
        if (window != nullptr && (!visible || IsWindowVisible(window))) return window;
        Sleep(50);
    }
    return nullptr;
}

std::string TextOf(HWND window)
{
    wchar_t buffer[512] = {};
    SendMessageW(window, WM_GETTEXT, sizeof buffer / sizeof buffer[0], reinterpret_cast<LPARAM>(buffer));
    std::string text;
    for (const wchar_t* p = buffer; *p != L'\0'; ++p) text += *p < 0x80 ? static_cast<char>(*p) : '?';
    return text;
}

int Fail(const char* what)
{
    std::printf("FAIL: %s\n", what);
    return 1;
}

}  // namespace

int main()
{
    HWND box = WaitForWindow(L"Speed test report", true, 30'000);
    if (box == nullptr) return Fail("no report box appeared");
    // The message box shows its text in the static control with id 0xFFFF.
    std::printf("report:\n%s\n", TextOf(GetDlgItem(box, 0xFFFF)).c_str());

    HWND form = FindWindowW(nullptr, L"Form1");
    if (form != nullptr && IsWindowVisible(form)) return Fail("Form1 is shown while the report box is open");

    PostMessageW(box, WM_COMMAND, IDOK, 0);
    form = WaitForWindow(L"Form1", true, 10'000);
    if (form == nullptr) return Fail("no Form1 window after the box closed");

    RECT client{};
    GetClientRect(form, &client);
    std::printf("client area: %ldx%ld\n", client.right - client.left, client.bottom - client.top);
    if (client.right - client.left != 312 || client.bottom - client.top != 206) {
        return Fail("client area is not 312x206");
    }

    Sleep(3'000);
    std::string rows[4];
    for (int id = 1; id <= 4; ++id) {
        rows[id - 1] = TextOf(GetDlgItem(form, id));
        std::printf("Label%d: %s\n", id, rows[id - 1].c_str());
    }
    const int ticks = std::atoi(rows[1].c_str());
    if (ticks < 2) return Fail("the tick count row reads less than 2 after three seconds");

    PostMessageW(form, WM_CLOSE, 0, 0);
    std::fflush(stdout);
    return 0;
}
