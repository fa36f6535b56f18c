#pragma once

#include "platform/MessageBox.h"

namespace vexmora::platform {

// MessageBoxW with no owner window and MB_TASKMODAL: the program's other windows wait while
// the box is shown, even when the main window is hidden in the tray.
class Win32MessageBoxes : public MessageBoxes {
public:
    MessageAnswer Show(const Text& text, const Text& title, MessageButtons buttons,
                       MessageIcon icon) override;
};

namespace win32 {

// The MessageBoxW style of a box: its buttons, its icon, MB_TASKMODAL.
unsigned MessageBoxStyle(MessageButtons buttons, MessageIcon icon);

// The answer for what MessageBoxW returned: its button, or, for anything else (the box could
// not be shown), the answer of a box closed without a button.
MessageAnswer AnswerOfResult(int result, MessageButtons buttons);

} // namespace win32
} // namespace vexmora::platform
