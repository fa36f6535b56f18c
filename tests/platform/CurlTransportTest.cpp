#include "platform/HttpTransport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/support/LoopbackServer.h"

namespace vexmora::platform {
namespace {

using test::RawHttpServer;
using test::RawReply;
using test::RecordedRequest;
using After = RawReply::After;

// Copies the bytes one-to-one, zero bytes included, so bodies can be compared with string
// literals.
std::string AsString(const std::vector<std::uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// The cookie store is off so a cookie stored by an earlier test cannot reach this request, and
// secure follows server.tls() so one helper serves plain and TLS servers.
HttpTransportRequest RequestTo(const RawHttpServer& server, std::string target) {
    HttpTransportRequest request;
    request.secure = server.tls();
    request.host = "127.0.0.1";
    request.port = server.port();
    request.target = std::move(target);
    request.userAgent = "test-agent";
    request.useCookieStore = false;
    return request;
}

// Every request gets the same bytes; `after` says what the server does once they are sent, and the
// Endless cases below expect the stream never to end.
RawHttpServer::Handler Fixed(std::string bytes, After after = After::KeepAlive) {
    return [bytes, after](const RecordedRequest&) { return RawReply{bytes, after}; };
}

TEST(CurlTransportTest, InterimAnswerIsNotPartOfTheHeaderBlock) {
    RawHttpServer server(Fixed("HTTP/1.1 100 Continue\r\n\r\n"
                               "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"));
    // The interim 100 Continue answer is dropped, so rawHeaders holds only the final 200 block.
    auto response = DefaultHttpTransport().Exchange(RequestTo(server, "/"));
    EXPECT_TRUE(response.received);
    EXPECT_TRUE(response.complete);
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.rawHeaders, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n");
    EXPECT_EQ(AsString(response.body), "ok");
}

TEST(CurlTransportTest, HeaderLinesEndedByBareLineFeedsComeBackWithCrLf) {
    RawHttpServer server(Fixed("HTTP/1.1 200 OK\nX-A: 1\nContent-Length: 1\n\nz"));
    auto response = DefaultHttpTransport().Exchange(RequestTo(server, "/"));
    // Bare LF line ends are accepted and come back as CRLF, the blank line that ends the block
    // included.
    EXPECT_EQ(response.rawHeaders, "HTTP/1.1 200 OK\r\nX-A: 1\r\nContent-Length: 1\r\n\r\n");
    EXPECT_EQ(AsString(response.body), "z");
}

TEST(CurlTransportTest, ChunkTrailersStayOutOfTheHeaderBlock) {
    RawHttpServer server(Fixed("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n"
                               "3\r\nabc\r\n0\r\nX-Trailer: t\r\n\r\n"));
    auto response = DefaultHttpTransport().Exchange(RequestTo(server, "/"));
    // The trailer after the zero-size chunk lands in neither rawHeaders nor body, and the body is
    // the chunk data without its size lines.
    EXPECT_EQ(response.rawHeaders, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n");
    EXPECT_EQ(AsString(response.body), "abc");
}

TEST(CurlTransportTest, FlagsTellHowTheTransferEnded) {
    struct Case {
        const char* name;
        std::string bytes;
        After after;
        bool received, complete, oversize;
        std::string body;
    };
    // "cut" closes after 3 of 9 promised bytes: received, not complete, and the partial body is
    // kept. "endless" has no length and stops at maxBodyBytes, so it is oversize. "garbage" has no
    // HTTP status line, and "endless header" never ends its header, so neither is received, and
    // the body cap does not mark the second oversize.
    const Case cases[] = {
        {"whole", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc", After::KeepAlive, true, true,
         false, "abc"},
        {"cut", "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nabc", After::Close, true, false, false,
         "abc"},
        {"endless", "HTTP/1.1 200 OK\r\n\r\n", After::Endless, true, false, true, ""},
        {"garbage", "SSH-2.0-OpenSSH\r\n", After::Close, false, false, false, ""},
        {"endless header", "HTTP/1.1 200 OK\r\nX-Long: ", After::Endless, false, false, false, ""},
    };
    HttpTransportSettings settings;
    // This caps the "endless" body so that case ends instead of reading forever.
    settings.maxBodyBytes = 100'000;
    auto transport = CreateHttpTransport(settings);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawHttpServer server(Fixed(c.bytes, c.after));
        auto response = transport->Exchange(RequestTo(server, "/"));
        // started is true in every case, even when nothing usable came back.
        EXPECT_TRUE(response.started);
        EXPECT_EQ(response.received, c.received);
        EXPECT_EQ(response.complete, c.complete);
        EXPECT_EQ(response.oversize, c.oversize);
        EXPECT_EQ(AsString(response.body), c.body);
    }
}

TEST(CurlTransportTest, HostThatWouldCarryCredentialsIsRefused) {
    RawHttpServer server(Fixed("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"));
    // Each host would change the URL if spliced in (user info, a path, a query, nothing, a space),
    // so the request is refused before any connection; the empty request list below proves nothing
    // was sent.
    for (const char* host : {"user@127.0.0.1", "127.0.0.1/x", "127.0.0.1?q", "", "a b"}) {
        SCOPED_TRACE(host);
        auto request = RequestTo(server, "/");
        request.host = host;
        auto response = DefaultHttpTransport().Exchange(request);
        EXPECT_TRUE(response.started);
        EXPECT_FALSE(response.received);
    }
    EXPECT_EQ(server.Requests().size(), 0u);
}

TEST(CurlTransportTest, RelativeRedirectsResolveAgainstTheRequestTarget) {
    // "next?b=2" resolves against /dir/page?a=1 to /dir/next?b=2, replacing the last segment and
    // the query. "../top" then resolves against /dir/next to /top, which the final 200 echoes as
    // its body.
    RawHttpServer server([](const RecordedRequest& request) {
        if (request.target == "/dir/page?a=1") {
            return RawReply::Http(302, "", {"Location: next?b=2"});
        }
        if (request.target == "/dir/next?b=2") {
            return RawReply::Http(301, "", {"Location: ../top"});
        }
        return RawReply::Http(200, request.target);
    });
    auto response = DefaultHttpTransport().Exchange(RequestTo(server, "/dir/page?a=1"));
    EXPECT_EQ(AsString(response.body), "/top");
}

TEST(CurlTransportTest, RedirectKeepsOrDropsTheBodyByStatus) {
    struct Case {
        int status;
        std::string method;
        std::string nextMethod;
        std::string nextBody;
    };
    // 307 and 308 resend method and body. 303 turns PUT into GET without a body, and 302 does the
    // same to POST but keeps DELETE and its body.
    const Case cases[] = {{307, "POST", "POST", "data"},
                          {308, "PUT", "PUT", "data"},
                          {303, "PUT", "GET", ""},
                          {302, "POST", "GET", ""},
                          {302, "DELETE", "DELETE", "data"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.method);
        RawHttpServer server([&c](const RecordedRequest& request) {
            if (request.target == "/from") {
                return RawReply::Http(c.status, "", {"Location: /to"});
            }
            return RawReply::Http(200, "arrived");
        });
        auto request = RequestTo(server, "/from");
        request.method = c.method;
        request.body = std::vector<std::uint8_t>{'d', 'a', 't', 'a'};
        request.headerLines = {"Content-Type: text/plain"};
        auto response = DefaultHttpTransport().Exchange(request);
        EXPECT_EQ(AsString(response.body), "arrived");
        const RecordedRequest next = server.LastRequest();
        EXPECT_EQ(next.target, "/to");
        EXPECT_EQ(next.method, c.nextMethod);
        EXPECT_EQ(next.body, c.nextBody);
        // Content-Type travels with the body: it is present exactly when the body was resent.
        EXPECT_EQ(next.Header("Content-Type").has_value(), !c.nextBody.empty());
    }
}

TEST(CurlTransportTest, CallersCookieAndRefererFollowARedirectOnlyToTheSameOrigin) {
    // "localhost" and a second server's port are other origins than 127.0.0.1:port.
    RawHttpServer other([](const RecordedRequest&) { return RawReply::Http(200, "other"); });
    struct Case {
        std::string name;
        std::string location; // {port} is this server's port, {other} the second server's
        bool keeps;
    };
    const Case cases[] = {
        {"same origin", "http://127.0.0.1:{port}/to", true},
        {"relative", "/to", true},
        {"host name", "http://localhost:{port}/to", false},
        {"port", "http://127.0.0.1:{other}/to", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The handler needs the port the server picks when it is built, so port is captured by
        // reference and set afterwards; the handler only runs once Exchange sends, after the
        // assignment.
        int port = 0;
        RawHttpServer server([&](const RecordedRequest& request) {
            if (request.target == "/from") {
                std::string location = c.location;
                if (auto at = location.find("{port}"); at != std::string::npos) {
                    // 6 and 7 are the lengths of "{port}" and "{other}".
                    location.replace(at, 6, std::to_string(port));
                }
                if (auto at = location.find("{other}"); at != std::string::npos) {
                    location.replace(at, 7, std::to_string(other.port()));
                }
                return RawReply::Http(302, "", {"Location: " + location});
            }
            return RawReply::Http(200, "arrived");
        });
        port = server.port();
        auto request = RequestTo(server, "/from");
        request.headerLines = {"Cookie: session=secret", "Referer: http://127.0.0.1/page",
                               "Accept: */*"};
        auto response = DefaultHttpTransport().Exchange(request);
        ASSERT_EQ(response.status, 200);
        // A redirect to the other port lands on the second server, so that server's last request
        // is the one to check.
        const RecordedRequest next = c.location.find("{other}") != std::string::npos
                                         ? other.LastRequest()
                                         : server.LastRequest();
        EXPECT_EQ(next.target, "/to");
        EXPECT_EQ(next.Header("Cookie").has_value(), c.keeps);
        EXPECT_EQ(next.Header("Referer").has_value(), c.keeps);
        // Cookie and Referer are kept only when the target keeps host and port, but Accept goes
        // along in all four cases.
        EXPECT_EQ(next.Header("Accept").value_or(""), "*/*");
    }
}

TEST(CurlTransportTest, RedirectLimitIsASetting) {
    RawHttpServer server(
        [](const RecordedRequest&) { return RawReply::Http(302, "again", {"Location: /loop"}); });
    HttpTransportSettings settings;
    // Two redirects allowed means the first request plus two followed ones, three requests in all.
    // The third 302 is returned as is, with its body "again".
    settings.maxRedirects = 2;
    auto transport = CreateHttpTransport(settings);
    auto response = transport->Exchange(RequestTo(server, "/loop"));
    EXPECT_EQ(response.status, 302);
    EXPECT_EQ(AsString(response.body), "again");
    EXPECT_EQ(server.Requests().size(), 3u);
}

TEST(CurlTransportTest, NoRedirectGivesTheRedirectAnswer) {
    RawHttpServer server(Fixed("HTTP/1.1 302 Found\r\nLocation: /x\r\nContent-Length: 1\r\n\r\nr"));
    auto request = RequestTo(server, "/");
    // With following off, the 302 and its body come back and /x is never fetched.
    request.followRedirects = false;
    auto response = DefaultHttpTransport().Exchange(request);
    EXPECT_EQ(response.status, 302);
    EXPECT_EQ(AsString(response.body), "r");
    EXPECT_EQ(server.Requests().size(), 1u);
}

TEST(CurlTransportTest, CookieStoreIsProcessWideAndClearable) {
    ClearCookieStore();
    RawHttpServer server([](const RecordedRequest& request) {
        if (request.target == "/set") {
            return RawReply::Http(200, "", {"Set-Cookie: s=1; path=/"});
        }
        return RawReply::Http(200, request.Header("Cookie").value_or("none"));
    });
    auto withStore = [&](std::string target) {
        auto request = RequestTo(server, std::move(target));
        request.useCookieStore = true;
        return request;
    };
    // The cookie set through the default transport is sent by a fresh transport that uses the
    // store. A request with the store off sends none, and after ClearCookieStore none is stored.
    DefaultHttpTransport().Exchange(withStore("/set"));
    // Another transport sees the same store.
    auto other = CreateHttpTransport({});
    EXPECT_EQ(AsString(other->Exchange(withStore("/get")).body), "s=1");
    EXPECT_EQ(AsString(DefaultHttpTransport().Exchange(RequestTo(server, "/get")).body), "none");
    ClearCookieStore();
    EXPECT_EQ(AsString(DefaultHttpTransport().Exchange(withStore("/get")).body), "none");
}

TEST(CurlTransportTest, CancelBeforeTheStartSendsNothing) {
    RawHttpServer server(Fixed("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"));
    CancelAllTransfers();
    auto response = DefaultHttpTransport().Exchange(RequestTo(server, "/"));
    // Transfers are resumed right after the exchange, before any check, so later exchanges are
    // allowed again; the last line confirms one gets through.
    ResumeTransfers();
    EXPECT_TRUE(response.started);
    EXPECT_FALSE(response.received);
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_TRUE(DefaultHttpTransport().Exchange(RequestTo(server, "/")).received);
}

} // namespace
} // namespace vexmora::platform
