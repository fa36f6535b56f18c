/*
 * Tests the conversions between GBK bytes and UTF-8 in both directions: Chinese names, the
 * full-width space, empty input and a long text all round trip. Malformed or unmappable UTF-8
 * becomes one '?' per bad sequence in GBK. Malformed GBK becomes one UTF-8 replacement character
 * per bad byte sequence. Conversion always goes on after a bad sequence, and a NUL ends the UTF-8
 * text.
 */
#include "platform/CodePage.h"

#include <gtest/gtest.h>

#include <string>

namespace vexmora::platform {
namespace {

// "桌面背景图片.bmp" in GBK.
const std::string kGbkName = "\xD7\xC0\xC3\xE6\xB1\xB3\xBE\xB0\xCD\xBC\xC6\xAC.bmp";

TEST(CodePage, ChineseTextRoundTrips) {
    EXPECT_EQ(GbkToUtf8(kGbkName), "桌面背景图片.bmp");
    EXPECT_EQ(Utf8ToGbkBytes("桌面背景图片.bmp"), kGbkName);
    // The full-width space the text helpers count as a space.
    EXPECT_EQ(Utf8ToGbkBytes("　"), "\xA1\xA1");
    EXPECT_EQ(GbkToUtf8(""), "");
    EXPECT_EQ(Utf8ToGbkBytes(""), "");
    // A long text takes the one-call path in both directions.
    std::string utf8;
    for (int i = 0; i < 2000; ++i) {
        utf8 += "更新地球图片完成。abc";
    }
    // The round trip of the long text must reproduce every byte, so any truncation or lost
    // character fails the comparison.
    EXPECT_EQ(GbkToUtf8(Utf8ToGbkBytes(utf8)), utf8);
}

// Each malformed sequence becomes one replacement, grouped as the Linux conversion groups
// them, and never stops the rest.
TEST(CodePage, Utf8ThatIsNotWellFormedOrLacksInGbk) {
    struct Case {
        const char* name;
        std::string utf8;
        std::string gbk;
    };
    // Overlong, surrogate and out-of-range sequences each yield a single '?', however many bytes
    // they span. A sequence cut off before an ASCII byte yields one '?' and keeps that byte.
    const Case cases[] = {
        {"stray byte",
         "a\xFF"
         "b",
         "a?b"},
        {"lone continuation",
         "a\x80"
         "b",
         "a?b"},
        {"overlong",
         "a\xC0\x80"
         "b",
         "a?b"},
        {"surrogate",
         "a\xED\xA0\x80"
         "b",
         "a?b"},
        {"beyond U+10FFFF",
         "a\xF4\x90\x80\x80"
         "b",
         "a?b"},
        {"cut at the end", "a\xE5\x9C", "a?"},
        {"cut before ASCII",
         "\xE5\x9C"
         "b",
         "?b"},
        {"emoji GBK lacks",
         "a\xF0\x9F\x98\x80"
         "b",
         "a?b"},
        {"BMP character GBK lacks",
         "a\xE2\x82\xA9"
         "b",
         "a?b"},                                                // the won sign
        {"look-alike not substituted", "\xC3\xA9", "\xA8\xA6"}, // é exists in GBK
        {"NUL ends the text", std::string("ab\0cd", 5), "ab"},
        {"mixed", "地\xFF球", "\xB5\xD8?\xC7\xF2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Utf8ToGbkBytes(c.utf8), c.gbk);
    }
}

TEST(CodePage, GbkThatIsNotGbk) {
    // These are the UTF-8 bytes of the replacement character that each bad GBK sequence becomes.
    const std::string replacement = "\xEF\xBF\xBD";
    struct Case {
        const char* name;
        std::string gbk;
        std::string utf8;
    };
    // A lead byte followed by a byte that cannot trail produces one replacement, and the following
    // byte is then converted as itself. That is how '0', '\n' and 0x7F survive in these cases.
    const Case cases[] = {
        {"lone lead byte at the end", "a\x81", "a" + replacement},
        {"lead byte before a byte that cannot trail",
         "\x81"
         "0",
         replacement + "0"},
        {"lead byte before a control byte", "\xB5\x0A", replacement + "\n"},
        {"0xFF",
         "a\xFF"
         "b",
         "a" + replacement + "b"},
        {"good pairs around a bad one", "\xB5\xD8\x81\x7F\xC7\xF2", "地" + replacement + "\x7F球"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GbkToUtf8(c.gbk), c.utf8);
    }
}

} // namespace
} // namespace vexmora::platform
