#pragma once

#include "net/Text.h"

// Message boxes as the program shows them: no owner window, modal to the user-interface
// thread, the call returns the user's answer. Behind an interface so tests answer them.
namespace vexmora::platform {

enum class MessageButtons { Ok, YesNo, YesNoCancel };
enum class MessageIcon { None, Information, Error };
// Closing a box without a button (Esc, the title bar's close) answers Cancel where the box
// has one, else No where it has one, else Ok.
enum class MessageAnswer { Ok, Yes, No, Cancel };

class MessageBoxes {
public:
    virtual ~MessageBoxes() = default;
    // `text` and `title` are GBK. Called on the user-interface thread; returns when dismissed.
    virtual MessageAnswer Show(const Text& text, const Text& title, MessageButtons buttons,
                               MessageIcon icon) = 0;
};

} // namespace vexmora::platform
