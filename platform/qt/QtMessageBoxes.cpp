/*
 * Shows a modal message box with no owner window and turns the button the user chose into a
 * MessageAnswer. The icon and the button set map onto Qt's standard icons and standard buttons.
 */
#include "platform/qt/QtMessageBoxes.h"

#include <QMessageBox>

#include "platform/qt/QtText.h"

namespace vexmora::platform {
namespace {

// MessageIcon::None, and any value outside the named cases, falls out of the switch to
// QMessageBox::NoIcon.
QMessageBox::Icon ToQtIcon(MessageIcon icon) {
    switch (icon) {
    case MessageIcon::Information:
        return QMessageBox::Information;
    case MessageIcon::Error:
        return QMessageBox::Critical;
    case MessageIcon::None:
        break;
    }
    return QMessageBox::NoIcon;
}

} // namespace

MessageAnswer QtMessageBoxes::Show(const Text& text, const Text& title, MessageButtons buttons,
                                   MessageIcon icon) {
    QMessageBox box(ToQtIcon(icon), ToQString(title), ToQString(text));
    // Esc and the title bar's close button answer as the box's own cancelling button would.
    switch (buttons) {
    case MessageButtons::Ok:
        box.setStandardButtons(QMessageBox::Ok);
        box.setEscapeButton(QMessageBox::Ok);
        break;
    case MessageButtons::YesNo:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setEscapeButton(QMessageBox::No);
        break;
    case MessageButtons::YesNoCancel:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        box.setEscapeButton(QMessageBox::Cancel);
        break;
    }
    // exec() runs a local event loop until the box is answered, then returns the value of the
    // standard button that was pressed.
    switch (box.exec()) {
    case QMessageBox::Yes:
        return MessageAnswer::Yes;
    case QMessageBox::No:
        return MessageAnswer::No;
    case QMessageBox::Cancel:
        return MessageAnswer::Cancel;
    // An Ok box always lands here, since Ok has no case above, and answers Ok. Any other result
    // answers as the escape button would: Cancel for YesNoCancel, No for YesNo.
    default:
        return buttons == MessageButtons::YesNoCancel ? MessageAnswer::Cancel
               : buttons == MessageButtons::YesNo     ? MessageAnswer::No
                                                      : MessageAnswer::Ok;
    }
}

} // namespace vexmora::platform
