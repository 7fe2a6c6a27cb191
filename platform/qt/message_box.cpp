// The message box on Qt Widgets: a modal QMessageBox with the icon that the
// Windows style bits select and a single OK button.

#include <QMessageBox>
#include <QString>

#include "platform/message_box.h"

namespace timercheck::platform {

namespace {

QMessageBox::Icon IconOf(std::uint32_t style)
{
    switch (style & kMbIconMask) {
    case kMbIconError: return QMessageBox::Critical;
    case kMbIconQuestion: return QMessageBox::Question;
    case kMbIconWarning: return QMessageBox::Warning;
    case kMbIconInformation: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
    }
}

}  // namespace

int ShowMessageBox(const String& title, const String& text, std::uint32_t style)
{
    // Qt breaks plain-text lines at LF alone.
    const QString lines = QString::fromStdU16String(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QMessageBox box(IconOf(style), QString::fromStdU16String(title), lines, QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.exec();
    return 1;
}

}  // namespace timercheck::platform
