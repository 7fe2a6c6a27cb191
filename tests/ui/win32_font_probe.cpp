// Loaded into the running timercheck.exe by win32_probe through a message
// hook. A window's font handle means something only inside the process that
// made it, so the labels' fonts are measured here: for each label, its
// font's height and the extent of the longest text that its row shows,
// written as "LabelN HEIGHT WIDTH HEIGHT" lines to a file beside this DLL.
// Then what the window answers about DPI, which also only its own process
// can ask (the answers are pointers and handles):
//   scaled DPI ANSWERED WIDTH HEIGHT   WM_GETDPISCALEDSIZE for another DPI
//   icons BIG SMALL                    the widths of the window's icons
//   fontchange CHANGED                 1 when WM_SETTINGCHANGE for the
//                                      message font gave the labels a new one
// ended by a line "done".

#include <windows.h>

#include <cstdio>
#include <cwchar>

namespace {

// The longest texts that each row shows: a full date and time, a tick count
// of a day, a speed-test figure with all its digits, a Label4 value with
// four decimals.
constexpr const wchar_t* kLongestTexts[4] = {L"2026-12-28 08:48:58", L"86400", L"1.23456789012346e-07",
                                             L"-100000.0001"};

void Measure()
{
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&Measure), &self);
    wchar_t path[MAX_PATH + 8] = {};
    GetModuleFileNameW(self, path, MAX_PATH);
    std::wcscat(path, L".txt");
    FILE* out = _wfopen(path, L"w");
    if (out == nullptr) return;
    HWND form = FindWindowW(nullptr, L"Form1");
    for (int id = 1; id <= 4 && form != nullptr; ++id) {
        HWND label = GetDlgItem(form, id);
        const auto font = reinterpret_cast<HFONT>(SendMessageW(label, WM_GETFONT, 0, 0));
        LOGFONTW logical{};
        if (font == nullptr || GetObjectW(font, sizeof logical, &logical) == 0) {
            std::fprintf(out, "Label%d nofont 0 0\n", id);
            continue;
        }
        HDC dc = GetDC(label);
        const HGDIOBJ previous = SelectObject(dc, font);
        SIZE extent{};
        const wchar_t* text = kLongestTexts[id - 1];
        GetTextExtentPoint32W(dc, text, static_cast<int>(std::wcslen(text)), &extent);
        SelectObject(dc, previous);
        ReleaseDC(label, dc);
        std::fprintf(out, "Label%d %ld %ld %ld\n", id, logical.lfHeight, extent.cx, extent.cy);
    }
    if (form != nullptr) {
        const UINT dpi = GetDpiForWindow(form);
        const UINT other = dpi == 96 ? 192 : 96;
        SIZE size{};
        const LRESULT answered =
            SendMessageW(form, 0x02E4 /* WM_GETDPISCALEDSIZE */, other, reinterpret_cast<LPARAM>(&size));
        std::fprintf(out, "scaled %u %d %ld %ld\n", other, answered != 0 ? 1 : 0, size.cx, size.cy);
        long widths[2] = {0, 0};
        for (int i = 0; i < 2; ++i) {
            const auto icon =
                reinterpret_cast<HICON>(SendMessageW(form, WM_GETICON, i == 0 ? ICON_BIG : ICON_SMALL, 0));
            ICONINFO info{};
            BITMAP bitmap{};
            if (icon != nullptr && GetIconInfo(icon, &info)) {
                GetObjectW(info.hbmColor != nullptr ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
                widths[i] = bitmap.bmWidth;
                if (info.hbmColor != nullptr) DeleteObject(info.hbmColor);
                if (info.hbmMask != nullptr) DeleteObject(info.hbmMask);
            }
        }
        std::fprintf(out, "icons %ld %ld\n", widths[0], widths[1]);
        HWND label = GetDlgItem(form, 1);
        const auto before = SendMessageW(label, WM_GETFONT, 0, 0);
        SendMessageW(form, WM_SETTINGCHANGE, SPI_SETNONCLIENTMETRICS, 0);
        const auto after = SendMessageW(label, WM_GETFONT, 0, 0);
        std::fprintf(out, "fontchange %d\n", after != 0 && after != before ? 1 : 0);
    }
    std::fprintf(out, "done\n");
    std::fclose(out);
}

}  // namespace

extern "C" __declspec(dllexport) LRESULT CALLBACK FontProbeHook(int code, WPARAM wParam, LPARAM lParam)
{
    static bool measured = false;
    if (!measured) {
        measured = true;
        Measure();
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}
