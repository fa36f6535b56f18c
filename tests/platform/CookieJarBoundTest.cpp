// The process-wide cookie jar stays bounded against a server that sets a new cookie on every
// answer, and keeps working for the ordinary few.
#include "platform/HttpTransport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/LoopbackServer.h"

namespace vexmora::platform {
namespace {

using test::RawHttpServer;
using test::RawReply;
using test::RecordedRequest;

// Counts cookies by their separators: "a=1; b=2" holds one ';', giving 2. A missing or empty
// header gives 0. The count is exact only while no value contains ';'.
int CookiesSent(const RecordedRequest& request) {
    const std::string cookies = request.Header("Cookie").value_or("");
    return cookies.empty() ? 0
                           : 1 + static_cast<int>(std::count(cookies.begin(), cookies.end(), ';'));
}

class CookieJarBoundTest : public ::testing::Test {
protected:
    // The jar is shared by the whole process, so it is emptied before and after each test to keep
    // cookies from crossing between tests.
    void SetUp() override { ClearCookieStore(); }
    void TearDown() override { ClearCookieStore(); }

    HttpTransportRequest To(const RawHttpServer& server, int answer) {
        HttpTransportRequest request;
        request.host = "127.0.0.1";
        request.port = server.port();
        // The target "/N" names the answer, and the server builds cookie names from it, so every
        // answer sets cookies the jar has not seen.
        request.target = "/" + std::to_string(answer);
        request.useCookieStore = true;
        return request;
    }
};

TEST_F(CookieJarBoundTest, NewNameOnEveryAnswerNeverGrowsPastTheBound) {
    // Each answer sets `perAnswer` new cookies of `valueBytes` bytes.
    struct Case {
        const char* name;
        int perAnswer;
        std::size_t valueBytes;
        int answers;
        // The upper bound on the number of cookies any single request may carry.
        int mostSent;
    } const cases[] = {
        {"one small cookie an answer", 1, 8, 250, 100},
        {"many large cookies an answer", 20, 3000, 40, 21},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearCookieStore();
        RawHttpServer server([&](const RecordedRequest& request) {
            std::vector<std::string> lines;
            for (int i = 0; i < c.perAnswer; ++i) {
                // Names such as n7x0 are unique for each answer and index, so no cookie ever
                // replaces an earlier one.
                lines.push_back("Set-Cookie: n" + request.target.substr(1) + "x" +
                                std::to_string(i) + "=" + std::string(c.valueBytes, 'v') +
                                "; path=/");
            }
            return RawReply::Http(200, "", lines);
        });
        int most = 0;
        for (int answer = 0; answer < c.answers; ++answer) {
            ASSERT_EQ(DefaultHttpTransport().Exchange(To(server, answer)).status, 200);
            // The last request is the one just answered, and it carries whatever earlier answers
            // left in the jar.
            most = std::max(most, CookiesSent(server.LastRequest()));
        }
        EXPECT_LE(most, c.mostSent);
        // At least one cookie must travel, so the bound cannot be met by dropping everything.
        EXPECT_GT(most, 0);
    }
}

TEST_F(CookieJarBoundTest, AFewCookiesStayAndTravel) {
    RawHttpServer server([](const RecordedRequest& request) {
        if (request.target == "/0") {
            return RawReply::Http(200, "", {"Set-Cookie: a=1; path=/", "Set-Cookie: b=2; path=/"});
        }
        return RawReply::Http(200, "");
    });
    for (int answer = 0; answer < 20; ++answer) {
        DefaultHttpTransport().Exchange(To(server, answer));
    }
    const std::string sent = server.LastRequest().Header("Cookie").value_or("");
    // The jar's sending order is not fixed, so either order is accepted.
    EXPECT_TRUE(sent == "a=1; b=2" || sent == "b=2; a=1") << sent;
}

} // namespace
} // namespace vexmora::platform
