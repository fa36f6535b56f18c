#pragma once

#include "platform/MessageBox.h"

namespace vexmora::platform {

// Message boxes with no owner window: modal to the program, shown even while the main window
// is hidden, and never taken for the program's last window (main turns quitting on the last
// window closed off).
class QtMessageBoxes : public MessageBoxes {
public:
    MessageAnswer Show(const Text& text, const Text& title, MessageButtons buttons,
                       MessageIcon icon) override;
};

} // namespace vexmora::platform
