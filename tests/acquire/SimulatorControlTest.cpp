/*
 * Checks the simulator's control-channel helpers without a running simulator. A recorded request
 * is turned into one JSON line with RequestJson and read back with ParseRequestJson, and every
 * truncated or altered form of such a line must be refused. The variant names of Fy4bList and
 * Fy4bPicture must parse back to the same value, and QueryEscaped must percent-encode a value byte
 * by byte.
 */
#include "tools/satsim/ControlChannel.h"

#include <gtest/gtest.h>

namespace vexmora::satsim {
namespace {

// The recorded requests cross the control channel as JSON lines; whatever bytes a request held
// (GBK from the program, quotes, control characters) must come back unchanged.
TEST(SimulatorControl, RecordedRequestsSurviveTheirJsonLine) {
    RecordedRequest request;
    request.endpoint = "fy4a-tile";
    request.method = "GET";
    // The target holds a quote, a backslash, the control byte 0x01 and the byte 0xff, so each
    // escaping path of the writer is exercised and must be undone by the reader.
    request.target = "/a?b=\"c\"&d=\\e\x01\xff";
    request.headers = {{"Accept", "*/*"},
                       {"Referer", "http://127.0.0.1:80/\xce\xc0\xd0\xc7"},
                       {"X-Empty", ""},
                       {"X-Line", "a\r\nb\tc"}};
    // A received time with milliseconds that are not a whole second checks that the time keeps
    // sub-second precision through the line.
    request.received = std::chrono::system_clock::time_point(std::chrono::milliseconds(1234567));

    const std::string line = RequestJson(request);
    // One request is one line, so the CR, LF and tab in X-Line must come out escaped rather than
    // raw.
    EXPECT_EQ(line.find('\n'), std::string::npos);
    RecordedRequest back;
    ASSERT_TRUE(ParseRequestJson(line, back)) << line;
    EXPECT_EQ(back.endpoint, request.endpoint);
    EXPECT_EQ(back.method, request.method);
    EXPECT_EQ(back.target, request.target);
    EXPECT_EQ(back.headers, request.headers);
    EXPECT_EQ(back.received, request.received);
}

TEST(SimulatorControl, AJsonLineCutOrChangedIsRefused) {
    // The received time is left value-initialised.
    const RecordedRequest request{"site", "GET", "/", {{"Host", "x"}}, {}};
    const std::string line = RequestJson(request);
    RecordedRequest back;
    // Every proper prefix, including the empty string, must fail; a reader that accepted a partly
    // written line would return a half-filled request.
    for (size_t cut = 0; cut < line.size(); ++cut) {
        EXPECT_FALSE(ParseRequestJson(line.substr(0, cut), back)) << cut;
    }
    std::string trailing = line;
    trailing += 'x';
    // The first colon in the line is taken as the one before the time value, so the minus sign
    // lands directly in front of that number.
    const size_t time = line.find(':') + 1;
    const std::string negativeTime = line.substr(0, time) + std::string("-") + line.substr(time);
    const size_t site = line.find("site");
    // Replaces the endpoint name with an escape above 0xFF, which names no single byte and must be
    // refused.
    const std::string wideEscape =
        line.substr(0, site) + std::string("\\u0100") + line.substr(site + 4);
    for (const std::string& bad : {trailing, negativeTime, wideEscape}) {
        EXPECT_FALSE(ParseRequestJson(bad, back)) << bad;
    }
}

TEST(SimulatorControl, VariantNamesReadBack) {
    for (Fy4bList list :
         {Fy4bList::Absolute, Fy4bList::ProtocolRelative, Fy4bList::Relative, Fy4bList::Shuffled,
          Fy4bList::Empty, Fy4bList::Stale, Fy4bList::OtherHost, Fy4bList::BadTime}) {
        Fy4bList back = Fy4bList::Absolute;
        EXPECT_TRUE(ParseFy4bList(Fy4bListName(list), back));
        EXPECT_EQ(back, list);
    }
    for (Fy4bPicture picture : {Fy4bPicture::Small, Fy4bPicture::Large, Fy4bPicture::Cut}) {
        Fy4bPicture back = Fy4bPicture::Small;
        EXPECT_TRUE(ParseFy4bPicture(Fy4bPictureName(picture), back));
        EXPECT_EQ(back, picture);
    }
    Fy4bList list;
    // The enumerator's own spelling is not one of the accepted names, so the names and the
    // identifiers differ.
    EXPECT_FALSE(ParseFy4bList("Absolute", list));
}

TEST(SimulatorControl, QueryValuesAreEscapedByteForByte) {
    EXPECT_EQ(QueryEscaped("aZ09-._~"), "aZ09-._~");
    // Bytes above 0x7F are encoded one by one in upper-case hex, so a two-byte sequence gives two
    // %XX groups.
    EXPECT_EQ(QueryEscaped("/a b&c=d+\xce\xc0"), "%2Fa%20b%26c%3Dd%2B%CE%C0");
}

} // namespace
} // namespace vexmora::satsim
