/*
 * Drives the HTTP transport against loopback servers that record each request as it came off the
 * wire and answer with fixed or computed bytes. Each test builds a request with RequestTo, runs
 * Exchange on the default transport or on one built from settings, and checks both what the server
 * saw and the response's flags, raw head and body. CancelAllTransfers and ClearCookieStore are
 * free functions that are not tied to one transport. The cancel test calls ResumeTransfers before
 * its last exchange, because every exchange fails until then.
 */
#include "platform/HttpTransport.h"

#include "tests/platform/win32/WinLoopbackServer.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>

namespace vexmora::platform {
namespace {

using test::WinLoopbackServer;
using test::WireReply;
using test::WireRequest;

// Copies byte for byte, so bodies compare with string literals, NUL bytes included.
std::string AsString(const std::vector<std::uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

std::vector<std::uint8_t> AsBytes(std::string_view text) {
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

// Shared defaults: the loopback host, a fixed user agent and the cookie store off, so no cookie
// left by another test reaches the server. Tests change fields afterwards.
HttpTransportRequest RequestTo(int port, std::string target, bool secure = false) {
    HttpTransportRequest request;
    request.secure = secure;
    request.host = "127.0.0.1";
    request.port = port;
    request.target = std::move(target);
    request.userAgent = "test-agent/1.0";
    request.useCookieStore = false;
    return request;
}

// The handler sends the same bytes to every request. The stall flag goes to WireReply and is
// paired with kStallingReply for a server that goes quiet after its bytes.
WinLoopbackServer::Handler Fixed(std::string bytes, bool stall = false) {
    return [bytes, stall](const WireRequest&) { return WireReply{bytes, stall}; };
}

// True when `lines` holds each of `wanted` in that order (other lines may come between).
bool InOrder(const std::vector<std::string>& lines, const std::vector<std::string>& wanted) {
    // Matches greedily. With lines {A, X, B}, wanted {A, B} reaches next 2 and gives true. Wanted
    // {B, A} matches B only at the end, leaves next at 1 and gives false.
    size_t next = 0;
    for (const std::string& line : lines) {
        if (next < wanted.size() && line == wanted[next]) {
            ++next;
        }
    }
    return next == wanted.size();
}

// The transport adds Host and User-Agent among the caller's lines, so the caller's order is
// checked with InOrder rather than equality.
TEST(WinInetTransport, SendsTheCallersRequestAndReturnsTheResponse) {
    WinLoopbackServer server(Fixed("HTTP/1.1 200 OK\r\nX-Test: 1\r\nContent-Length: 5\r\n"
                                   "Connection: close\r\n\r\nhello"));
    auto request = RequestTo(server.port(), "/a/b.jpg?x=1&y=%41");
    request.headerLines = {"Accept: */*", "Referer: http://127.0.0.1/a", "Accept-Language: zh-cn"};
    const HttpTransportResponse response = DefaultHttpTransport().Exchange(request);

    // Exactly one request arrives: nothing is retried or sent ahead of it.
    ASSERT_EQ(server.Requests().size(), 1u);
    const WireRequest sent = server.Requests().front();
    EXPECT_EQ(sent.method, "GET");
    EXPECT_EQ(sent.target, "/a/b.jpg?x=1&y=%41");
    EXPECT_TRUE(InOrder(sent.headerLines, request.headerLines));
    EXPECT_EQ(sent.Header("Host"), "127.0.0.1:" + std::to_string(server.port()));
    EXPECT_EQ(sent.Header("User-Agent"), "test-agent/1.0");
    // An empty Cookie means the cookie store, switched off by RequestTo, added nothing.
    EXPECT_EQ(sent.Header("Cookie"), "");
    EXPECT_EQ(sent.body, "");

    EXPECT_TRUE(response.started);
    EXPECT_TRUE(response.received);
    EXPECT_TRUE(response.complete);
    EXPECT_FALSE(response.oversize);
    EXPECT_EQ(response.status, 200);
    // rfind with position 0 is a starts-with test. rawHeaders keeps the status line and the blank
    // line that ends the head.
    EXPECT_EQ(response.rawHeaders.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << response.rawHeaders;
    EXPECT_NE(response.rawHeaders.find("\r\nX-Test: 1\r\n"), std::string::npos);
    EXPECT_EQ(response.rawHeaders.substr(response.rawHeaders.size() - 4), "\r\n\r\n");
    EXPECT_EQ(AsString(response.body), "hello");
}

TEST(WinInetTransport, MethodsAndBodies) {
    struct Case {
        std::string method;
        std::optional<std::string> body;
        std::string wireBody;
    };
    // The PUT body holds a NUL and 0xFF and is built with an explicit length of 3, so the NUL is
    // sent as data.
    const Case cases[] = {
        {"GET", std::nullopt, ""},
        {"POST", "a=1&b=2", "a=1&b=2"},
        {"PUT", std::string("\0\x01\xFF", 3), std::string("\0\x01\xFF", 3)},
        {"DELETE", "abc", "abc"},
        {"HEAD", std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        // The HEAD reply announces 4 bytes but sends none, as a HEAD answer does; the exchange
        // must still end complete with an empty body.
        WinLoopbackServer server([](const WireRequest& request) {
            return request.method == "HEAD" ? WireReply{"HTTP/1.1 200 OK\r\nContent-Length: "
                                                        "4\r\nConnection: close\r\n\r\n"}
                                            : WireReply::Http(200, "done");
        });
        auto request = RequestTo(server.port(), "/m");
        request.method = c.method;
        // Content-Type is set only with a body, and Content-Length is then checked against that
        // body's size.
        if (c.body) {
            request.body = AsBytes(*c.body);
            request.headerLines = {"Content-Type: text/plain"};
        }
        const auto response = DefaultHttpTransport().Exchange(request);
        ASSERT_EQ(server.Requests().size(), 1u);
        const WireRequest sent = server.Requests().front();
        EXPECT_EQ(sent.method, c.method);
        EXPECT_EQ(sent.body, c.wireBody);
        if (c.body) {
            EXPECT_EQ(sent.Header("Content-Length"), std::to_string(c.body->size()));
            EXPECT_EQ(sent.Header("Content-Type"), "text/plain");
        }
        EXPECT_TRUE(response.complete);
        EXPECT_EQ(AsString(response.body), c.method == "HEAD" ? "" : "done");
    }
}

TEST(WinInetTransport, TargetBytesThatCannotTravelBareAreEscaped) {
    WinLoopbackServer server(Fixed("HTTP/1.1 204 No Content\r\nConnection: close\r\n\r\n"));
    // A space, a tab and GBK bytes (they must not pass through the ANSI code page).
    DefaultHttpTransport().Exchange(RequestTo(server.port(), "/a b\t\xB5\xD8?q=\xC7\xF2"));
    ASSERT_EQ(server.Requests().size(), 1u);
    // Each byte that cannot travel bare becomes %XX: the space is %20, the tab %09, and the GBK
    // bytes keep their values. An existing escape such as %41 in the first test arrives unchanged.
    EXPECT_EQ(server.Requests().front().target, "/a%20b%09%B5%D8?q=%C7%F2");
}

TEST(WinInetTransport, RedirectsAreFollowedUnlessSwitchedOff) {
    WinLoopbackServer server([](const WireRequest& request) {
        if (request.target == "/from") {
            return WireReply::Http(302, "moved", {"Location: /to"});
        }
        return WireReply::Http(200, "arrived");
    });
    auto request = RequestTo(server.port(), "/from");
    // followRedirects is left at its default here, and the 302 is followed.
    auto followed = DefaultHttpTransport().Exchange(request);
    EXPECT_EQ(followed.status, 200);
    EXPECT_EQ(AsString(followed.body), "arrived");
    // back() is the request after the redirect.
    EXPECT_EQ(server.Requests().back().target, "/to");

    request.followRedirects = false;
    auto kept = DefaultHttpTransport().Exchange(request);
    EXPECT_EQ(kept.status, 302);
    EXPECT_EQ(AsString(kept.body), "moved");
    // With following switched off, the 302's own body and Location header come back as sent.
    EXPECT_NE(kept.rawHeaders.find("Location: /to\r\n"), std::string::npos);
}

TEST(WinInetTransport, CallersCookieAndRefererFollowARedirectOnlyToTheSameOrigin) {
    // "localhost" and a second server's port are other origins than 127.0.0.1:port.
    WinLoopbackServer other([](const WireRequest&) { return WireReply::Http(200, "other"); });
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
        std::atomic<int> port{0};
        WinLoopbackServer server([&](const WireRequest& request) {
            if (request.target == "/from") {
                std::string location = c.location;
                // The lengths 6 and 7 are those of "{port}" and "{other}".
                if (auto at = location.find("{port}"); at != std::string::npos) {
                    location.replace(at, 6, std::to_string(port.load()));
                }
                if (auto at = location.find("{other}"); at != std::string::npos) {
                    location.replace(at, 7, std::to_string(other.port()));
                }
                return WireReply::Http(302, "", {"Location: " + location});
            }
            return WireReply::Http(200, "arrived");
        });
        port = server.port();
        auto request = RequestTo(server.port(), "/from");
        request.headerLines = {"Cookie: session=secret", "Referer: http://127.0.0.1/page",
                               "Accept: */*"};
        auto response = DefaultHttpTransport().Exchange(request);
        ASSERT_EQ(response.status, 200);
        // Only the port case lands the follow-up on the second server.
        const WireRequest next = c.location.find("{other}") != std::string::npos
                                     ? other.Requests().back()
                                     : server.Requests().back();
        EXPECT_EQ(next.target, "/to");
        // Cookie and Referer follow only to the same origin, while Accept is kept on every hop.
        EXPECT_EQ(!next.Header("Cookie").empty(), c.keeps);
        EXPECT_EQ(!next.Header("Referer").empty(), c.keeps);
        EXPECT_EQ(next.Header("Accept"), "*/*");
    }
}

TEST(WinInetTransport, HowTheTransferEndedShowsInTheFlags) {
    struct Case {
        const char* name;
        std::string bytes;
        bool received, complete, oversize;
        std::string body;
    };
    // 5000 bytes, past the 4096-byte limit set below.
    const std::string big(5000, 'b');
    // "cut short" announces 9 bytes, sends 3 and closes, so it counts as received but not complete
    // and keeps the 3 bytes. "until close" has no length and is complete at the close. "over the
    // limit" is flagged oversize and its body is dropped.
    const Case cases[] = {
        {"error page",
         "HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\nConnection: close\r\n\r\nnope", true, true,
         false, "nope"},
        {"cut short", "HTTP/1.1 200 OK\r\nContent-Length: 9\r\nConnection: close\r\n\r\nabc", true,
         false, false, "abc"},
        {"until close", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nuntil-close", true, true,
         false, "until-close"},
        {"at the limit", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + big.substr(0, 4096), true,
         true, false, big.substr(0, 4096)},
        {"over the limit", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + big, true, false, true,
         ""},
    };
    HttpTransportSettings settings;
    settings.maxBodyBytes = 4096;
    // One transport serves every case, and each case gets its own server.
    auto transport = CreateHttpTransport(settings);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WinLoopbackServer server(Fixed(c.bytes));
        auto response = transport->Exchange(RequestTo(server.port(), "/"));
        EXPECT_TRUE(response.started);
        EXPECT_EQ(response.received, c.received);
        EXPECT_EQ(response.complete, c.complete);
        EXPECT_EQ(response.oversize, c.oversize);
        EXPECT_EQ(AsString(response.body), c.body);
    }
}

TEST(WinInetTransport, HeaderBlockLongerThanTheFirstQueryComesBackWhole) {
    // Seven lines of 1000 bytes: more than the 5000 bytes asked for first. (Wine cuts a single
    // header line at 4 KiB, so the length is spread over several.)
    std::string lines;
    // 'A' to 'G' gives seven lines of 1007 bytes each (name, colon, blank, 1000 letters, CRLF),
    // about 7049 bytes in all.
    for (char name = 'A'; name < 'H'; ++name) {
        lines += std::string("X-") + name + ": " + std::string(1000, name) + "\r\n";
    }
    WinLoopbackServer server(
        Fixed("HTTP/1.1 200 OK\r\n" + lines + "Content-Length: 2\r\nConnection: close\r\n\r\nok"));
    auto response = DefaultHttpTransport().Exchange(RequestTo(server.port(), "/"));
    EXPECT_TRUE(response.received);
    EXPECT_GT(response.rawHeaders.size(), 7000u);
    // Finding the whole block after a CRLF shows it came back intact and in one piece.
    EXPECT_NE(response.rawHeaders.find("\r\n" + lines), std::string::npos);
    EXPECT_EQ(AsString(response.body), "ok");
}

TEST(WinInetTransport, NothingReceivedFromAClosedPortOrARefusedHost) {
    // The server is closed when its scope ends, so the port is known but nothing listens on it.
    int closedPort = 0;
    {
        WinLoopbackServer gone(Fixed(""));
        closedPort = gone.port();
    }
    auto response = DefaultHttpTransport().Exchange(RequestTo(closedPort, "/"));
    EXPECT_TRUE(response.started);
    EXPECT_FALSE(response.received);
    EXPECT_TRUE(response.body.empty());

    WinLoopbackServer server(Fixed("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"));
    for (const char* host : {"user@127.0.0.1", "127.0.0.1/x", "127.0.0.1?q", "", "a b"}) {
        SCOPED_TRACE(host);
        auto request = RequestTo(server.port(), "/");
        request.host = host;
        auto refused = DefaultHttpTransport().Exchange(request);
        EXPECT_TRUE(refused.started);
        EXPECT_FALSE(refused.received);
    }
    EXPECT_TRUE(server.Requests().empty());
}

// origin.invalid cannot resolve, so the body can only come from the named proxy.
TEST(WinInetTransport, PlainHttpGoesThroughTheNamedProxy) {
    // The proxy sees the absolute form of the target.
    WinLoopbackServer proxy(Fixed("HTTP/1.1 200 OK\r\nContent-Length: 7\r\nConnection: close\r\n"
                                  "\r\nproxied"));
    HttpTransportRequest request;
    request.host = "origin.invalid";
    request.target = "/path?q=1";
    request.userAgent = "test-agent/1.0";
    request.proxy = "127.0.0.1:" + std::to_string(proxy.port());
    request.proxyForHttpOnly = true;
    request.useCookieStore = false;
    auto response = DefaultHttpTransport().Exchange(request);
    EXPECT_EQ(AsString(response.body), "proxied");
    ASSERT_EQ(proxy.Requests().size(), 1u);
    // With or without the default port: both name the same resource.
    const std::string target = proxy.Requests().front().target;
    EXPECT_TRUE(target == "http://origin.invalid/path?q=1" ||
                target == "http://origin.invalid:80/path?q=1")
        << target;
}

TEST(WinInetTransport, CookieStoreIsUsedOnlyWhenAskedFor) {
    WinLoopbackServer server([](const WireRequest& request) {
        if (request.target == "/set") {
            return WireReply::Http(200, "", {"Set-Cookie: session=abc; Path=/"});
        }
        return WireReply::Http(200, request.Header("Cookie"));
    });
    // Clearing first keeps cookies from earlier exchanges out of the echoed value.
    ClearCookieStore();
    auto request = RequestTo(server.port(), "/set");
    request.useCookieStore = true;
    DefaultHttpTransport().Exchange(request);
    request.target = "/show";
    // /show echoes the Cookie header it received, here the one stored from /set.
    EXPECT_EQ(AsString(DefaultHttpTransport().Exchange(request).body), "session=abc");
    request.useCookieStore = false;
    // With the store off, the same request sends no cookie, although the store still holds one.
    EXPECT_EQ(AsString(DefaultHttpTransport().Exchange(request).body), "");
    ClearCookieStore();
    request.useCookieStore = true;
    // After the clear, the store has nothing to send.
    EXPECT_EQ(AsString(DefaultHttpTransport().Exchange(request).body), "");
}

// A server that sends the head and part of the body, then nothing more.
constexpr const char* kStallingReply =
    "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\nConnection: close\r\n\r\npartial";

TEST(WinInetTransport, CancelEndsAnExchangeInFlightAndEveryLaterOne) {
    WinLoopbackServer server(Fixed(kStallingReply, true));
    // Without the cancel this exchange would wait for its idle time-out of an hour.
    HttpTransportSettings settings;
    // An hour-long idle time-out leaves the cancel as the only thing that can end the exchange.
    settings.idleTimeoutMs = 3'600'000;
    auto transport = CreateHttpTransport(settings);
    auto inFlight = std::async(
        std::launch::async, [&] { return transport->Exchange(RequestTo(server.port(), "/slow")); });
    // Waiting until the server holds the request makes the cancel hit an exchange in flight, not
    // one that has not started.
    server.WaitForRequests(1);
    CancelAllTransfers();
    const HttpTransportResponse cancelled = inFlight.get();
    EXPECT_TRUE(cancelled.started);
    EXPECT_FALSE(cancelled.complete);

    // While transfers are cancelled, a new exchange fails without reaching the server, so the
    // count stays at 1.
    const HttpTransportResponse later = transport->Exchange(RequestTo(server.port(), "/later"));
    EXPECT_FALSE(later.received);
    EXPECT_EQ(server.Requests().size(), 1u);
    // After ResumeTransfers, the same transport works again.
    ResumeTransfers();

    WinLoopbackServer good(
        Fixed("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok"));
    EXPECT_EQ(AsString(transport->Exchange(RequestTo(good.port(), "/")).body), "ok");
}

TEST(WinInetTransport, TotalTimeoutReturnsWhatHasArrived) {
    WinLoopbackServer server(Fixed(kStallingReply, true));
    HttpTransportSettings settings;
    settings.totalTimeoutMs = 300;
    auto response = CreateHttpTransport(settings)->Exchange(RequestTo(server.port(), "/slow"));
    EXPECT_TRUE(response.received);
    EXPECT_EQ(response.status, 200);
    EXPECT_FALSE(response.complete);
    // The body's first bytes may still be on their way when the time is up.
    EXPECT_EQ(std::string("partial").rfind(AsString(response.body), 0), 0u);
}

// The TLS server is a Python script run as a host process: Wine starts Unix programs through
// CreateProcess. Where there is no such host (real Windows), the test is skipped.
class HttpsEchoServer {
public:
    HttpsEchoServer() {
        const std::filesystem::path script =
            std::filesystem::path(__FILE__).parent_path() / "https_echo_server.py";
        // The process id in the name keeps test processes that run at once from reading each
        // other's port.
        portFile_ = "/tmp/vexmora-https-" + std::to_string(::GetCurrentProcessId()) + ".port";
        std::wstring command = L"/usr/bin/python3 " + script.generic_wstring() + L" " +
                               std::filesystem::path(portFile_).generic_wstring();
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        // Z: is Wine's drive for the Unix root. Without python3 there, or if CreateProcess fails,
        // port_ stays 0 and the test skips.
        if (::GetFileAttributesW(L"Z:\\usr\\bin\\python3") == INVALID_FILE_ATTRIBUTES ||
            !::CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                              &startup, &process)) {
            return;
        }
        ::CloseHandle(process.hThread);
        ::CloseHandle(process.hProcess);
        // The script writes the port once it listens (after making its certificate).
        const std::wstring windowsPortFile = L"Z:" + std::filesystem::path(portFile_).wstring();
        // Polls up to 300 times at 50 ms, about 15 s, for the script to write its port.
        for (int i = 0; i < 300 && port_ == 0; ++i) {
            std::ifstream in{std::filesystem::path(windowsPortFile)};
            if (!(in >> port_)) {
                // A failed read means the file is missing or not yet written; zero keeps the loop
                // going.
                port_ = 0;
                ::Sleep(50);
            }
        }
        ::DeleteFileW(windowsPortFile.c_str());
    }
    ~HttpsEchoServer() {
        if (port_ != 0) {
            // Sent over TLS so the script stops. It is sent only when the server had started.
            DefaultHttpTransport().Exchange(RequestTo(port_, "/quit", true));
        }
    }
    int port() const { return port_; }

private:
    std::string portFile_;
    int port_ = 0;
};

TEST(WinInetTransport, HttpsAcceptsAnyCertificateAndSendsTheSameRequest) {
    HttpsEchoServer server;
    if (server.port() == 0) {
        GTEST_SKIP() << "no host Python to run the TLS server";
    }
    auto request = RequestTo(server.port(), "/tile/1_2.png?t=3", true);
    request.method = "POST";
    request.headerLines = {"Accept: */*", "Content-Type: application/x-www-form-urlencoded"};
    request.body = AsBytes("k=v");
    const auto response = DefaultHttpTransport().Exchange(request);
    // The server's certificate is self-signed and made out for another name.
    ASSERT_TRUE(response.received) << "the self-signed certificate for another name is accepted";
    EXPECT_EQ(response.status, 200);
    EXPECT_TRUE(response.complete);
    const std::string echo = AsString(response.body);
    EXPECT_EQ(echo.rfind("POST /tile/1_2.png?t=3 HTTP/1.1\r\n", 0), 0u) << echo;
    EXPECT_NE(echo.find("\r\nUser-Agent: test-agent/1.0\r\n"), std::string::npos) << echo;
    EXPECT_NE(echo.find("\r\nHost: 127.0.0.1:" + std::to_string(server.port()) + "\r\n"),
              std::string::npos);
    // The caller's header lines keep their order on the wire.
    EXPECT_LT(echo.find("\r\nAccept: */*\r\n"),
              echo.find("\r\nContent-Type: application/x-www-form-urlencoded\r\n"));
    // The last 7 bytes are the blank line that ends the head and the 3-byte body.
    EXPECT_EQ(echo.substr(echo.size() - 7), "\r\n\r\nk=v");
}

} // namespace
} // namespace vexmora::platform
