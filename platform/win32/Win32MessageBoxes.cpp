/*
 * Maps the program's button and icon choices to MessageBoxW style bits, and maps the returned
 * button ID back to an answer. Show converts the text and title from GBK first and shows the box
 * with no owner window.
 */
#include "platform/win32/Win32MessageBoxes.h"

#include <windows.h>

#include "platform/win32/WideText.h"

namespace vexmora::platform {
namespace win32 {
namespace {

UINT ButtonsStyle(MessageButtons buttons) {
    switch (buttons) {
    case MessageButtons::YesNo:
        return MB_YESNO;
    case MessageButtons::YesNoCancel:
        return MB_YESNOCANCEL;
    case MessageButtons::Ok:
        // Ok, and any value outside the enum, fall through to MB_OK.
        break;
    }
    return MB_OK;
}

UINT IconStyle(MessageIcon icon) {
    switch (icon) {
    case MessageIcon::Information:
        return MB_ICONINFORMATION;
    case MessageIcon::Error:
        return MB_ICONERROR;
    case MessageIcon::None:
        break;
    }
    return 0;
}

} // namespace

unsigned MessageBoxStyle(MessageButtons buttons, MessageIcon icon) {
    return ButtonsStyle(buttons) | IconStyle(icon) | MB_TASKMODAL;
}

MessageAnswer AnswerOfResult(int result, MessageButtons buttons) {
    switch (result) {
    case IDOK:
        return MessageAnswer::Ok;
    case IDYES:
        return MessageAnswer::Yes;
    case IDNO:
        return MessageAnswer::No;
    // Any other result, such as IDCANCEL or the 0 of a box that could not be created, is mapped by
    // which buttons were offered.
    default:
        break;
    }
    // Closed without a button, or not shown at all.
    switch (buttons) {
    case MessageButtons::YesNoCancel:
        return MessageAnswer::Cancel;
    case MessageButtons::YesNo:
        // A Yes/No box closed without an answer counts as No, so it never stands for agreement.
        return MessageAnswer::No;
    case MessageButtons::Ok:
        break;
    }
    return MessageAnswer::Ok;
}

} // namespace win32

MessageAnswer Win32MessageBoxes::Show(const Text& text, const Text& title, MessageButtons buttons,
                                      MessageIcon icon) {
    const std::wstring wideText = win32::GbkToWide(text);
    const std::wstring wideTitle = win32::GbkToWide(title);
    const int result = MessageBoxW(nullptr, wideText.c_str(), wideTitle.c_str(),
                                   win32::MessageBoxStyle(buttons, icon));
    return win32::AnswerOfResult(result, buttons);
}

} // namespace vexmora::platform
