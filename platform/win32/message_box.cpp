// The message box on Windows: MessageBoxW with the caller's style bits.

#include <windows.h>

#include "platform/message_box.h"

namespace timercheck::platform {

static_assert(sizeof(wchar_t) == sizeof(char16_t));

int ShowMessageBox(const String& title, const String& text, std::uint32_t style)
{
    return MessageBoxW(nullptr, reinterpret_cast<const wchar_t*>(text.c_str()),
                       reinterpret_cast<const wchar_t*>(title.c_str()), style);
}

}  // namespace timercheck::platform
