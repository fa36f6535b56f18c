// The cookie text a caller carries from answer to answer stays bounded, and the character rule
// of RemoveDuplicates holds at its single-byte edges.
#include "net/Cookies.h"

#include <gtest/gtest.h>

#include <string>

#include "net/TextHelpers.h"

namespace vexmora {
namespace {

std::size_t PieceCount(const Text& cookies) {
    return cookies.empty() ? 0 : SplitText(cookies, "; ").size();
}

// A server that sets a new name on every answer: the carried text keeps the newest
// kMaxMergedCookies and never grows past them.
TEST(MergeCookiesBounds, NewNameOnEveryAnswerKeepsTheNewestFifty) {
    Text carried;
    for (int answer = 1; answer <= 200; ++answer) {
        Text received = "n" + std::to_string(answer) + "=v";
        MergeCookies(carried, received);
        ASSERT_EQ(PieceCount(carried), std::min<std::size_t>(answer, kMaxMergedCookies));
    }
    const std::vector<Text> pieces = SplitText(carried, "; ");
    EXPECT_EQ(pieces.front(), "n200=v");
    EXPECT_EQ(pieces.back(), "n151=v");
}

// A carried text of `count` pieces "cNN=" with values that make each piece `pieceBytes` long.
Text Pieces(std::size_t count, std::size_t pieceBytes) {
    Text text;
    for (std::size_t i = 0; i < count; ++i) {
        Text name = "c" + std::to_string(100 + i) + "=";
        text += (i ? "; " : "") + name + Text(pieceBytes - name.size(), 'x');
    }
    return text;
}

TEST(MergeCookiesBounds, CountAndBytesAtTheirLimitsAndOneOver) {
    struct Case {
        const char* name;
        Text old;
        std::size_t keptPieces;
    } const cases[] = {
        {"50 pieces", Pieces(50, 6), 50},
        {"51 pieces", Pieces(51, 6), 50},
        // 8 pieces of 1022 bytes and their 7 separators: 8190 bytes.
        {"8190 bytes", Pieces(8, 1022), 8},
        // One byte more in the last piece reaches exactly 8192.
        {"8192 bytes", Pieces(7, 1022) + "; " + Pieces(1, 1024).replace(0, 4, "c199"), 8},
        {"8193 bytes", Pieces(7, 1022) + "; " + Pieces(1, 1025).replace(0, 4, "c199"), 7},
        {"one piece over 8192 bytes", Pieces(1, 9000), 0},
    };
    for (const Case& c : cases) {
        Text old = c.old;
        Text received;
        const Text merged = MergeCookies(old, received);
        EXPECT_EQ(PieceCount(merged), c.keptPieces) << c.name;
        EXPECT_LE(merged.size(), kMaxMergedCookieBytes) << c.name;
        EXPECT_EQ(old, merged) << c.name;
        // What is kept is the front of the text, byte for byte.
        EXPECT_EQ(c.old.compare(0, merged.size(), merged), 0) << c.name;
    }
}

TEST(MergeCookiesBounds, NewCookiesComeFirstSoTheOldestAreLeftOff) {
    Text old = Pieces(50, 6);
    Text received = "fresh=1";
    const Text merged = MergeCookies(old, received);
    const std::vector<Text> pieces = SplitText(merged, "; ");
    ASSERT_EQ(pieces.size(), kMaxMergedCookies);
    EXPECT_EQ(pieces.front(), "fresh=1");
    EXPECT_EQ(pieces.back(), Pieces(49, 6).substr(Pieces(49, 6).size() - 6));
}

// Only a byte of 0x81 or more takes the next byte with it; 0x80 is a character of its own.
TEST(RemoveDuplicatesCharacters, SingleByteEdgesOfTheLeadByteRange) {
    struct Case {
        std::string text;
        std::string expected;
    } const cases[] = {
        {"a\x80"
         "a",
         "a\x80"},
        {"\x80\x80", "\x80"},
        {"\x81\x80\x81\x80", "\x81\x80"},
        {"\xFE"
         "a"
         "a",
         "\xFE"
         "aa"},
        {"ab\x81", "ab\x81"}, // a lead byte at the very end stands alone
        {"\r\n\r\r\n", "\r\n\r"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RemoveDuplicates(c.text), c.expected) << c.text;
    }
}

} // namespace
} // namespace vexmora
