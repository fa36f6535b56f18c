// HttpRequest at the edges the rest of its tests pass by: the caller's own header lines with the
// default options, and a body of exactly the transport's limit or one byte more.
#include "net/HttpRequest.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "platform/HttpTransport.h"
#include "tests/support/LoopbackServer.h"

namespace vexmora {
namespace {

using test::RawHttpServer;
using test::RawReply;
using test::RecordedRequest;

TEST(HttpRequestEdges, LowerCaseExtraHeadersArriveCapitalisedWithTheDefaults) {
    RawHttpServer server([](const RecordedRequest&) { return RawReply::Http(200, "ok"); });
    HttpRequestOptions options;
    options.extraHeaders = "x-requested-with: XMLHttpRequest\r\naccept-language: en";
    HttpRequest(server.Origin() + "/p", options);

    const std::string head = server.LastRequest().Head();
    EXPECT_NE(head.find("\r\nX-Requested-With: XMLHttpRequest\r\n"), std::string::npos) << head;
    EXPECT_NE(head.find("\r\nAccept-Language: en\r\n"), std::string::npos) << head;
    EXPECT_EQ(head.find("x-requested-with"), std::string::npos) << head;
    EXPECT_EQ(server.LastRequest().HeaderCount("Accept-Language"), 1);
    EXPECT_EQ(
        options.extraHeaders.rfind("X-Requested-With: XMLHttpRequest\r\nAccept-Language: en\r\n"
                                   "Accept: */*\r\nReferer: ",
                                   0),
        0u)
        << options.extraHeaders;
}

// The same body sizes in each framing a server may use: a declared length (refused before the
// body is read), chunks, and a body that ends when the connection closes.
TEST(HttpRequestEdges, BodyOfExactlyTheLimitArrivesOneByteMoreIsRefused) {
    constexpr std::size_t kLimit = 4096;
    platform::HttpTransportSettings settings;
    settings.maxBodyBytes = kLimit;
    auto transport = platform::CreateHttpTransport(settings);

    auto declared = [](const std::string& body) { return RawReply::Http(200, body); };
    auto chunked = [](const std::string& body) {
        char size[16];
        std::snprintf(size, sizeof size, "%zx", body.size());
        return RawReply{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" +
                            std::string(size) + "\r\n" + body + "\r\n0\r\n\r\n",
                        RawReply::After::KeepAlive};
    };
    auto closed = [](const std::string& body) {
        return RawReply{"HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + body,
                        RawReply::After::Close};
    };
    struct Framing {
        const char* name;
        std::function<RawReply(const std::string&)> reply;
    } const framings[] = {{"content-length", declared}, {"chunked", chunked}, {"close", closed}};

    for (const Framing& framing : framings) {
        for (std::size_t size : {kLimit - 1, kLimit, kLimit + 1}) {
            const std::string body(size, 'b');
            RawHttpServer server([&](const RecordedRequest&) { return framing.reply(body); });
            HttpRequestOptions options;
            options.transport = transport.get();
            const Bytes got = HttpRequest(server.Origin() + "/", options);
            if (size <= kLimit) {
                EXPECT_EQ(got.size(), size) << framing.name << " " << size;
            } else {
                EXPECT_TRUE(got.empty()) << framing.name << " " << size;
            }
        }
    }
}

} // namespace
} // namespace vexmora
