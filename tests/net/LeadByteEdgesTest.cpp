// The text helpers at the edges of the double-byte rule: 0x80 and 0xFF start a double-byte
// character like any byte of 0x80 or more, a lead byte at the very end stands alone, and a
// full-width space is only one when both its bytes form one character.
#include "net/TextHelpers.h"

#include <gtest/gtest.h>

namespace vexmora {
namespace {

TEST(LeadByteEdges, SearchesNeverMatchTheSecondByteOfACharacter) {
    struct Case {
        std::string text;
        std::string what;
        int start;
        int position;
    } const cases[] = {
        {"\x80"
         "a",
         "a", 1, -1},
        {"\x80"
         "aa",
         "a", 1, 3},
        {"\xFF"
         ":",
         ":", 1, -1},
        {"\x80"
         "aa",
         "a", 2, 3}, // a start on the second byte moves to the next character
        {"ab\x81", "\x81", 1, 3},
        {"\x7F"
         "a",
         "a", 1, 2}, // 0x7F is a character of its own
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FindText(c.text, c.what, c.start), c.position) << c.text << " / " << c.what;
    }
}

TEST(LeadByteEdges, SplitReplaceAndCaseStepOverWholeCharacters) {
    EXPECT_EQ(SplitText("\x80;x;y", ";"), (std::vector<Text>{"\x80;x", "y"}));
    EXPECT_EQ(ReplaceText("\x80"
                          "aa",
                          "a", "b"),
              "\x80"
              "ab");
    EXPECT_EQ(ToUpperAscii("\x80"
                           "ab"),
              "\x80"
              "aB");
    EXPECT_EQ(ToLowerAscii("\xFF"
                           "AB"),
              "\xFF"
              "Ab");
}

TEST(LeadByteEdges, FullWidthSpaceOnlyAsOneCharacter) {
    struct Case {
        std::string text;
        std::string trimmed;
        std::string removed;
    } const cases[] = {
        {"\xA1\xA1x\xA1\xA1", "x", "x"},
        // 0xB0 0xA1 is one character; the 0xA1 after it stands alone.
        {"\xB0\xA1\xA1", "\xB0\xA1\xA1", "\xB0\xA1\xA1"},
        {"\x80 x", "\x80 x", "\x80 x"}, // the space is the second byte of 0x80 0x20
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TrimSpaces(c.text), c.trimmed) << c.text;
        EXPECT_EQ(RemoveSpaces(c.text), c.removed) << c.text;
    }
}

} // namespace
} // namespace vexmora
