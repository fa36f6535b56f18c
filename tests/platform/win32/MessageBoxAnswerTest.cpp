// What a message box's result means, including a box closed without a button or never shown.
#include "platform/win32/Win32MessageBoxes.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace vexmora::platform::win32 {
namespace {

TEST(MessageBoxAnswer, ButtonsAndClosingWithoutOne) {
    const struct {
        int result;
        MessageButtons buttons;
        MessageAnswer answer;
    } cases[] = {
        {IDOK, MessageButtons::Ok, MessageAnswer::Ok},
        {IDYES, MessageButtons::YesNo, MessageAnswer::Yes},
        {IDNO, MessageButtons::YesNoCancel, MessageAnswer::No},
        {IDCANCEL, MessageButtons::YesNoCancel, MessageAnswer::Cancel},
        // No box at all (no desktop, out of memory): as if closed.
        {0, MessageButtons::YesNoCancel, MessageAnswer::Cancel},
        {0, MessageButtons::YesNo, MessageAnswer::No},
        {0, MessageButtons::Ok, MessageAnswer::Ok},
        {-1, MessageButtons::YesNo, MessageAnswer::No},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AnswerOfResult(c.result, c.buttons), c.answer) << c.result;
    }
}

} // namespace
} // namespace vexmora::platform::win32
