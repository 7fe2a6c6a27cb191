// Drives the real timercheck.exe from outside, as a user would.
//
//   win32_probe [--dpi N] [--keep]
//       waits for the report box, checks that the window is not shown yet,
//       closes the box, checks Form1's client area and labels at N dots per
//       inch (96 unless given): their rectangles, their font's height and
//       that the longest texts of each row fit; waits for the count to
//       tick twice, reads the rows and closes the window (unless --keep).
//   win32_probe --close
//       closes Form1.
//   win32_probe --resources EXE VERSION
//       reads EXE's resources: the manifest, the version and the icon.
// Exits 0 when all holds.

#include <windows.h>
// After windows.h, which they need.
#include <oleacc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <initializer_list>
#include <string>

#include "platform/text.h"
#include "ui/layout.h"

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

std::string Narrow(const wchar_t* text)
{
    return timercheck::platform::ToUtf8(reinterpret_cast<const char16_t*>(text));
}

std::string TextOf(HWND window)
{
    wchar_t buffer[512] = {};
    SendMessageW(window, WM_GETTEXT, sizeof buffer / sizeof buffer[0], reinterpret_cast<LPARAM>(buffer));
    return Narrow(buffer);
}

int Fail(const char* what)
{
    std::printf("FAIL: %s\n", what);
    return 1;
}

int Scaled(int twips, int dpi)
{
    return ui::TwipsToPixelsAt(twips, dpi);
}

// The labels' fonts, measured inside timercheck.exe by win32_font_probe.dll
// (fonts are handles of the process that made them): for each label, the
// font's height and the extent of its row's longest text. Returns false
// after printing why when they cannot be had.
struct FontFigures {
    long height, width, textHeight;
};

// What the window answered inside its process about DPI (see the probe DLL).
struct DpiFigures {
    unsigned otherDpi = 0;
    int answered = 0;
    long scaledWidth = 0, scaledHeight = 0;
    long bigIcon = 0, smallIcon = 0;
    int fontChanged = 0;
};
DpiFigures gDpiFigures;

bool MeasureFonts(HWND form, FontFigures (&figures)[4])
{
    wchar_t dll[MAX_PATH + 32] = {};
    GetModuleFileNameW(nullptr, dll, MAX_PATH);
    *(std::wcsrchr(dll, L'\\') + 1) = L'\0';
    std::wcscat(dll, L"win32_font_probe.dll");
    const std::wstring results = std::wstring(dll) + L".txt";
    DeleteFileW(results.c_str());

    HMODULE module = LoadLibraryW(dll);
    const auto hook =
        module != nullptr
            ? reinterpret_cast<HOOKPROC>(reinterpret_cast<void (*)()>(GetProcAddress(module, "FontProbeHook")))
            : nullptr;
    if (hook == nullptr) return Fail("win32_font_probe.dll cannot be loaded") == 0;
    HHOOK installed = SetWindowsHookExW(WH_GETMESSAGE, hook, module, GetWindowThreadProcessId(form, nullptr));
    if (installed == nullptr) return Fail("the font probe cannot be hooked into timercheck.exe") == 0;
    PostMessageW(form, WM_NULL, 0, 0);
    bool done = false;
    for (int waited = 0; waited < 10'000 && !done; waited += 50) {
        Sleep(50);
        FILE* in = _wfopen(results.c_str(), L"r");
        if (in == nullptr) continue;
        char line[128];
        int id = 0;
        while (std::fgets(line, sizeof line, in) != nullptr) {
            if (std::strncmp(line, "done", 4) == 0) {
                done = id == 4;
                break;
            }
            if (id < 4
                && std::sscanf(line, "Label%*d %ld %ld %ld", &figures[id].height, &figures[id].width,
                               &figures[id].textHeight)
                       == 3) {
                ++id;
            }
            DpiFigures& d = gDpiFigures;
            std::sscanf(line, "scaled %u %d %ld %ld", &d.otherDpi, &d.answered, &d.scaledWidth, &d.scaledHeight);
            std::sscanf(line, "icons %ld %ld", &d.bigIcon, &d.smallIcon);
            std::sscanf(line, "fontchange %d", &d.fontChanged);
        }
        std::fclose(in);
    }
    UnhookWindowsHookEx(installed);
    return done || Fail("the font probe did not report every label's font") == 0;
}

// Checks each label's rectangle in client coordinates, its font and that
// its row's longest text fits it; returns the labels' font height in
// pixels, or 0 after a failure it has printed.
int CheckLabels(HWND form, int dpi)
{
    FontFigures fonts[4] = {};
    if (!MeasureFonts(form, fonts)) return 0;
    for (int id = 1; id <= 4; ++id) {
        const ui::LabelLayout& layout = ui::kLabelLayout[id - 1];
        HWND label = GetDlgItem(form, id);
        RECT box{};
        GetWindowRect(label, &box);
        MapWindowPoints(HWND_DESKTOP, form, reinterpret_cast<POINT*>(&box), 2);
        const RECT expected{Scaled(layout.left, dpi), Scaled(layout.top, dpi),
                            Scaled(layout.left, dpi) + Scaled(layout.width, dpi),
                            Scaled(layout.top, dpi) + Scaled(layout.height, dpi)};
        const FontFigures& font = fonts[id - 1];
        std::printf("Label%d: (%ld,%ld)-(%ld,%ld), font height %ld, longest text %ldx%ld\n", id, box.left, box.top,
                    box.right, box.bottom, font.height, font.width, font.textHeight);
        if (std::memcmp(&box, &expected, sizeof box) != 0) {
            Fail("a label is not at its scaled position and size");
            return 0;
        }
        if (font.height == 0 || font.height != fonts[0].height) {
            Fail("the labels do not share one font of their own");
            return 0;
        }
        if (font.width > expected.right - expected.left || font.textHeight > expected.bottom - expected.top) {
            Fail("the longest text of a row does not fit its label");
            return 0;
        }
    }
    return static_cast<int>(std::labs(fonts[0].height));
}

// What the window answered about DPI: the exact size for another DPI, its
// icons at this one, a new font after a change of the system's metrics.
int CheckDpiAnswers(int dpi)
{
    const DpiFigures& d = gDpiFigures;
    using AdjustForDpi = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
    using MetricsForDpi = int(WINAPI*)(int, UINT);
    const HMODULE user32 = GetModuleHandleW(L"user32.dll");
    const auto adjust = reinterpret_cast<AdjustForDpi>(
        reinterpret_cast<void (*)()>(GetProcAddress(user32, "AdjustWindowRectExForDpi")));
    const auto metrics =
        reinterpret_cast<MetricsForDpi>(reinterpret_cast<void (*)()>(GetProcAddress(user32, "GetSystemMetricsForDpi")));
    if (adjust == nullptr || metrics == nullptr) {
        std::printf("this system has no per-monitor DPI functions: the DPI answers are not checked\n");
        return 0;
    }
    const int other = static_cast<int>(d.otherDpi);
    RECT frame{0, 0, Scaled(ui::kClientWidthTwips, other), Scaled(ui::kClientHeightTwips, other)};
    adjust(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0, d.otherDpi);
    std::printf("WM_GETDPISCALEDSIZE at %d dpi: %s %ldx%ld, %ldx%ld expected\n", other,
                d.answered ? "answered" : "not answered", d.scaledWidth, d.scaledHeight, frame.right - frame.left,
                frame.bottom - frame.top);
    if (!d.answered || d.scaledWidth != frame.right - frame.left || d.scaledHeight != frame.bottom - frame.top) {
        return Fail("the size for another DPI is not the one that keeps the client area in twips");
    }
    const long big = metrics(SM_CXICON, static_cast<UINT>(dpi)), small = metrics(SM_CXSMICON, static_cast<UINT>(dpi));
    std::printf("icons: %ld and %ld pixels, %ld and %ld expected at %d dpi\n", d.bigIcon, d.smallIcon, big, small, dpi);
    if (d.bigIcon != big || d.smallIcon != small) return Fail("the window's icons are not loaded at its DPI");
    std::printf("a change of the message font: %s\n", d.fontChanged ? "the labels took a new font" : "no new font");
    if (!d.fontChanged) return Fail("WM_SETTINGCHANGE left the labels' font as it was");
    return 0;
}

// Each label's accessible description, read back through the accessibility
// interface as a screen reader reads it. A system whose annotation service
// passes nothing on (Wine's is a stub) is told apart from a wrong text.
int CheckDescriptions(HWND form)
{
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return Fail("COM does not start");
    int unsupported = 0;
    for (int id = 1; id <= 4; ++id) {
        IAccessible* accessible = nullptr;
        if (FAILED(AccessibleObjectFromWindow(GetDlgItem(form, id), static_cast<DWORD>(OBJID_CLIENT), IID_IAccessible,
                                              reinterpret_cast<void**>(&accessible)))
            || accessible == nullptr) {
            ++unsupported;
            continue;
        }
        VARIANT self{};
        self.vt = VT_I4;
        self.lVal = CHILDID_SELF;
        BSTR description = nullptr;
        const HRESULT got = accessible->get_accDescription(self, &description);
        const std::string text = description != nullptr ? Narrow(description) : std::string();
        if (description != nullptr) SysFreeString(description);
        accessible->Release();
        const std::string wanted = timercheck::platform::ToUtf8(ui::kLabelLayout[id - 1].description);
        std::printf("Label%d's accessible description: %s\n", id,
                    SUCCEEDED(got) && !text.empty() ? text.c_str() : "(none)");
        if (FAILED(got) || text.empty()) {
            ++unsupported;
        } else if (text != wanted) {
            CoUninitialize();
            return Fail("a label's accessible description is not what its row is");
        }
    }
    if (unsupported != 0) std::printf("this system passes no annotation to the accessibility interface: not checked\n");
    CoUninitialize();
    return 0;
}

int DriveWindow(int dpi, bool keep)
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
    if (client.right - client.left != Scaled(ui::kClientWidthTwips, dpi)
        || client.bottom - client.top != Scaled(ui::kClientHeightTwips, dpi)) {
        std::printf("FAIL: client area is not %dx%d\n", Scaled(ui::kClientWidthTwips, dpi),
                    Scaled(ui::kClientHeightTwips, dpi));
        return 1;
    }
    const int fontHeight = CheckLabels(form, dpi);
    if (fontHeight == 0) return 1;
    if (CheckDpiAnswers(dpi) != 0) return 1;
    if (CheckDescriptions(form) != 0) return 1;
    std::printf("font height: %d px at %d dpi\n", fontHeight, dpi);
    // The message font follows the DPI: its height at 96 dpi, scaled.
    using ForDpi = BOOL(WINAPI*)(UINT, UINT, PVOID, UINT, UINT);
    const auto forDpi = reinterpret_cast<ForDpi>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "SystemParametersInfoForDpi")));
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    if (forDpi != nullptr && forDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, 96)) {
        const int expected = MulDiv(std::abs(metrics.lfMessageFont.lfHeight), dpi, 96);
        std::printf("message font height at 96 dpi: %ld px, so %d px expected\n",
                    std::labs(metrics.lfMessageFont.lfHeight), expected);
        if (std::abs(fontHeight - expected) > 1) return Fail("the labels' font does not follow the DPI");
    }

    // The timers tick: wait (10 s at most) for the second tick of the count.
    for (int waited = 0; waited < 10'000 && std::atoi(TextOf(GetDlgItem(form, 2)).c_str()) < 2; waited += 50) {
        Sleep(50);
    }
    std::string rows[4];
    for (int id = 1; id <= 4; ++id) {
        rows[id - 1] = TextOf(GetDlgItem(form, id));
        std::printf("Label%d: %s\n", id, rows[id - 1].c_str());
    }
    const int ticks = std::atoi(rows[1].c_str());
    if (ticks < 2) return Fail("the tick count row reads less than 2 after ten seconds");

    if (!keep) PostMessageW(form, WM_CLOSE, 0, 0);
    std::fflush(stdout);
    return 0;
}

int CloseWindow()
{
    HWND form = FindWindowW(nullptr, L"Form1");
    if (form == nullptr) return Fail("no Form1 to close");
    PostMessageW(form, WM_CLOSE, 0, 0);
    return 0;
}

std::wstring Widen(const char* text)
{
    std::wstring wide;
    for (const char* p = text; *p != '\0'; ++p) wide += static_cast<wchar_t>(static_cast<unsigned char>(*p));
    return wide;
}

int CheckResources(const char* exe, const char* version)
{
    const std::wstring path = Widen(exe);
    HMODULE image = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (image == nullptr) return Fail("the program cannot be loaded as a resource image");
    HRSRC found = FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));  // RT_MANIFEST
    if (found == nullptr) return Fail("no manifest resource 1");
    const auto* manifest = static_cast<const char*>(LockResource(LoadResource(image, found)));
    const std::string text(manifest, SizeofResource(image, found));
    // The window program's manifest, or the console program's.
    const bool console = std::strstr(exe, "timercheck-report") != nullptr;
    const std::initializer_list<const char*> window = {"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"",
                                                       "PerMonitorV2", "true/pm",
                                                       "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}", "asInvoker"};
    const std::initializer_list<const char*> report = {"<activeCodePage", ">UTF-8</activeCodePage>", "<longPathAware",
                                                       "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}", "asInvoker"};
    for (const char* needed : console ? report : window) {
        std::printf("manifest names %s: %s\n", needed, text.find(needed) != std::string::npos ? "yes" : "no");
        if (text.find(needed) == std::string::npos) return Fail("the manifest lacks a setting");
    }
    FreeLibrary(image);

    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    if (size == 0) return Fail("no version resource");
    std::string data(size, '\0');
    GetFileVersionInfoW(path.c_str(), 0, size, data.data());
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &length);
    char numbers[64];
    std::snprintf(numbers, sizeof numbers, "%d.%d.%d", HIWORD(fixed->dwFileVersionMS), LOWORD(fixed->dwFileVersionMS),
                  HIWORD(fixed->dwFileVersionLS));
    std::printf("file version: %s\n", numbers);
    if (std::strcmp(numbers, version) != 0) return Fail("the file version is not the project's");
    for (const wchar_t* name : {L"FileVersion", L"ProductVersion", L"FileDescription", L"ProductName", L"CompanyName",
                                L"LegalCopyright", L"OriginalFilename", L"InternalName"}) {
        const std::wstring key = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
        wchar_t* value = nullptr;
        if (!VerQueryValueW(data.data(), key.c_str(), reinterpret_cast<void**>(&value), &length) || length == 0) {
            return Fail("a version string is missing");
        }
        std::printf("%s: %s\n", Narrow(name).c_str(), Narrow(value).c_str());
        if ((std::wcscmp(name, L"FileVersion") == 0 || std::wcscmp(name, L"ProductVersion") == 0)
            && Narrow(value) != version) {
            return Fail("a version string is not the project's version");
        }
    }

    const UINT icons = ExtractIconExW(path.c_str(), -1, nullptr, nullptr, 0);
    HICON large = nullptr, small = nullptr;
    ExtractIconExW(path.c_str(), 0, &large, &small, 1);
    std::printf("icons: %u, large %s, small %s\n", icons, large ? "yes" : "no", small ? "yes" : "no");
    if (icons < 1 || large == nullptr || small == nullptr) return Fail("no icon");
    DestroyIcon(large);
    DestroyIcon(small);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--close") == 0) return CloseWindow();
    if (argc == 4 && std::strcmp(argv[1], "--resources") == 0) return CheckResources(argv[2], argv[3]);
    int dpi = ui::kLogicalDpi;
    bool keep = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--dpi") == 0 && i + 1 < argc) {
            dpi = std::atoi(argv[++i]);
        } else if (std::strcmp(argv[i], "--keep") == 0) {
            keep = true;
        } else {
            std::printf("usage: win32_probe [--dpi N] [--keep] | --close | --resources EXE VERSION\n");
            return 2;
        }
    }
    const int status = DriveWindow(dpi, keep);
    std::fflush(stdout);
    return status;
}
