#pragma once
// The modal message box that the speed test shows its report in. One source
// per toolkit defines it (qt/message_box.cpp, win32/message_box.cpp); a
// program that uses the timing component links one of them or its own.

#include <cstdint>

#include "types.h"

namespace timercheck::platform {

// Windows message-box style bits: the buttons in the low four bits, the icon
// in the next four.
inline constexpr std::uint32_t kMbOk = 0x00;
inline constexpr std::uint32_t kMbIconMask = 0xF0;
inline constexpr std::uint32_t kMbIconError = 0x10;
inline constexpr std::uint32_t kMbIconQuestion = 0x20;
inline constexpr std::uint32_t kMbIconWarning = 0x30;
inline constexpr std::uint32_t kMbIconInformation = 0x40;

// Shows a modal box with `title`, the several lines of `text` (joined by
// CR LF) and the icon and buttons that `style` selects, and returns when the
// user has closed it. The answer is the button pressed, as on Windows (1 for
// OK).
int ShowMessageBox(const String& title, const String& text, std::uint32_t style);

}  // namespace timercheck::platform
