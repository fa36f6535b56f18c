// HttpTransport over WinINet in synchronous mode. Each exchange opens its root, connection and
// request handles, sends the caller's header block, reads the body 1024 bytes at a time and
// closes the handles in reverse order. WinINet speaks TLS and keeps its own connections and
// cookies; redirects are followed here, one request after another, so that the caller's
// cookies and referring page stay with the host they were meant for.
//
// A synchronous WinINet call cannot be interrupted, so the calls run on a worker thread of each
// exchange while the caller waits in slices of 100 ms and watches the process-wide cancel and
// the exchange's deadline. When either ends the wait, the caller returns what has arrived and
// the worker stops at the end of the call it is in (WinINet's own time-outs bound each call),
// then closes its handles. The caller never closes a handle the worker may still pass to
// WinINet: a freed handle value can be given to another exchange at once.

#include "platform/HttpTransport.h"
#include "platform/RedirectRules.h"

#include <windows.h>

#include <wininet.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

namespace vexmora::platform {
namespace {

using Clock = std::chrono::steady_clock;

constexpr DWORD kReadChunk = 1024;
constexpr DWORD kRawHeaderCapacity = 5000;
// Certificate checks WinINet must not make: revocation, untrusted issuer, key usage, name
// mismatch, validity dates, redirects between http and https, weak signatures.
constexpr DWORD kIgnoredCertificateProblems = 0x0001F380;
constexpr auto kWaitSlice = std::chrono::milliseconds(100);

std::atomic<bool> g_cancelled{false};

// Owns one WinINet handle.
class InternetHandle {
public:
    InternetHandle() = default;
    explicit InternetHandle(HINTERNET handle) : handle_(handle) {}
    ~InternetHandle() { reset(); }
    InternetHandle(const InternetHandle&) = delete;
    InternetHandle& operator=(const InternetHandle&) = delete;

    HINTERNET get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr; }
    void reset(HINTERNET handle = nullptr) {
        if (handle_ != nullptr) {
            ::InternetCloseHandle(handle_);
        }
        handle_ = handle;
    }

private:
    HINTERNET handle_ = nullptr;
};

// What the caller and the worker of one exchange share.
struct Flight {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    bool abandoned = false; // the caller has returned; the worker stops at its next step
    HttpTransportResponse response;
};

// A host that would let WinINet read user name, password, path or query out of it is
// refused: the request must never carry credentials or go anywhere but the named host.
bool IsPlainHost(std::string_view host) {
    if (host.empty()) {
        return false;
    }
    for (char c : host) {
        auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7F || std::strchr("@/?#\\", c) != nullptr) {
            return false;
        }
    }
    return true;
}

// Bytes WinINet would read as the end of the target, or would pass through the ANSI code
// page, travel %-escaped; the server decodes them to the same bytes.
std::string EscapedTarget(std::string_view target) {
    static const char* hex = "0123456789ABCDEF";
    if (target.empty()) {
        return "/";
    }
    std::string out;
    out.reserve(target.size());
    for (char c : target) {
        auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte >= 0x7F) {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 0xF];
        } else {
            out += c;
        }
    }
    return out;
}

std::string HeaderBlock(const std::vector<std::string>& lines) {
    std::string block;
    for (const std::string& line : lines) {
        if (!block.empty()) {
            block += "\r\n";
        }
        block += line;
    }
    return block;
}

void SetTimeout(HINTERNET handle, DWORD option, long milliseconds) {
    DWORD value = milliseconds > 0 ? static_cast<DWORD>(milliseconds) : 1;
    ::InternetSetOptionA(handle, option, &value, sizeof value);
}

// The raw header block of the final response, asked for in 5000 bytes first; a longer block
// is asked for again in its own size as long as it stays within `limit`.
std::optional<std::string> RawHeaders(HINTERNET request, std::size_t limit) {
    std::string buffer(kRawHeaderCapacity, ' ');
    DWORD length = kRawHeaderCapacity;
    if (::HttpQueryInfoA(request, HTTP_QUERY_RAW_HEADERS_CRLF, buffer.data(), &length, nullptr)) {
        buffer.resize(length);
        return buffer;
    }
    if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || length > limit) {
        return std::nullopt;
    }
    buffer.assign(length, ' ');
    if (!::HttpQueryInfoA(request, HTTP_QUERY_RAW_HEADERS_CRLF, buffer.data(), &length, nullptr)) {
        return std::nullopt;
    }
    buffer.resize(length);
    return buffer;
}

std::optional<DWORD> NumberHeader(HINTERNET request, DWORD query) {
    DWORD value = 0;
    DWORD length = sizeof value;
    if (!::HttpQueryInfoA(request, query | HTTP_QUERY_FLAG_NUMBER, &value, &length, nullptr)) {
        return std::nullopt;
    }
    return value;
}

// One request on the way to the final answer: the caller's, then each redirect's.
struct Hop {
    std::string method;
    bool secure = false;
    std::string host;
    INTERNET_PORT port = 0;
    std::string target;
    std::vector<std::string> headerLines;
    const std::vector<std::uint8_t>* body = nullptr;
};

// Turns `hop` into the request a redirect answer asks for. False when the answer is no
// redirect this transport follows.
bool NextHop(DWORD status, const std::string& rawHeaders, Hop& hop) {
    const std::string location = RedirectLocation(rawHeaders);
    if (!IsFollowedRedirect(static_cast<int>(status)) || location.empty()) {
        return false;
    }
    const std::string base = std::string(hop.secure ? "https://" : "http://") + hop.host + ":" +
                             std::to_string(hop.port) + hop.target;
    std::string combined(4096, '\0');
    DWORD length = static_cast<DWORD>(combined.size());
    if (!::InternetCombineUrlA(base.c_str(), location.c_str(), combined.data(), &length,
                               ICU_NO_ENCODE)) {
        return false;
    }
    combined.resize(length);
    char host[INTERNET_MAX_HOST_NAME_LENGTH + 1] = {};
    char path[INTERNET_MAX_PATH_LENGTH + 1] = {};
    char extra[INTERNET_MAX_PATH_LENGTH + 1] = {};
    URL_COMPONENTSA parts = {};
    parts.dwStructSize = sizeof parts;
    parts.lpszHostName = host;
    parts.dwHostNameLength = sizeof host;
    parts.lpszUrlPath = path;
    parts.dwUrlPathLength = sizeof path;
    parts.lpszExtraInfo = extra;
    parts.dwExtraInfoLength = sizeof extra;
    if (!::InternetCrackUrlA(combined.c_str(), static_cast<DWORD>(combined.size()), 0, &parts) ||
        (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS) ||
        !IsPlainHost(host)) {
        return false;
    }
    const bool secure = parts.nScheme == INTERNET_SCHEME_HTTPS;
    const bool sameOrigin =
        secure == hop.secure && EqualsIgnoringAsciiCase(host, hop.host) && parts.nPort == hop.port;
    if (!FollowRedirect(static_cast<int>(status), sameOrigin, hop.method, hop.headerLines)) {
        hop.body = nullptr;
    }
    hop.secure = secure;
    hop.host = host;
    hop.port = parts.nPort;
    hop.target = std::string(path[0] ? path : "/") + extra;
    return true;
}

// Runs the exchange on the worker thread; everything it learns goes into the flight.
void RunExchange(Flight& flight, const HttpTransportRequest& request,
                 const HttpTransportSettings& settings) {
    auto finish = [&flight](bool started) {
        std::lock_guard lock(flight.mutex);
        flight.response.started = started;
        flight.done = true;
        flight.changed.notify_all();
    };

    // Direct unless a proxy is named; a proxy for plain http only carries nothing else.
    const bool viaProxy = !request.proxy.empty();
    const std::string proxyList = !viaProxy                  ? std::string()
                                  : request.proxyForHttpOnly ? "http=" + request.proxy
                                                             : request.proxy;
    InternetHandle root(::InternetOpenA(
        request.userAgent.c_str(), viaProxy ? INTERNET_OPEN_TYPE_PROXY : INTERNET_OPEN_TYPE_DIRECT,
        viaProxy ? proxyList.c_str() : nullptr, viaProxy ? "" : nullptr, 0));
    if (!root) {
        return finish(false);
    }
    // Set on every handle: a request handle does not take them from its parents everywhere
    // (Wine's does not), and each bounds a blocked call of its own.
    auto setTimeouts = [&settings](HINTERNET handle) {
        SetTimeout(handle, INTERNET_OPTION_CONNECT_TIMEOUT, settings.connectTimeoutMs);
        SetTimeout(handle, INTERNET_OPTION_SEND_TIMEOUT, settings.idleTimeoutMs);
        SetTimeout(handle, INTERNET_OPTION_RECEIVE_TIMEOUT, settings.idleTimeoutMs);
    };
    setTimeouts(root.get());

    Hop hop;
    hop.method = request.method;
    hop.secure = request.secure;
    hop.host = request.host;
    hop.port = request.port > 0 && request.port <= 65535 ? static_cast<INTERNET_PORT>(request.port)
               : request.secure                          ? INTERNET_DEFAULT_HTTPS_PORT
                                                         : INTERNET_DEFAULT_HTTP_PORT;
    hop.target = EscapedTarget(request.target);
    hop.headerLines = request.headerLines;
    hop.body = request.body ? &*request.body : nullptr;

    // Declared in the order of opening, closed in reverse: request, connection (root last).
    InternetHandle connection;
    InternetHandle requestHandle;
    BOOL sent = FALSE;
    std::optional<DWORD> status;
    std::optional<std::string> rawHeaders;
    std::optional<DWORD> contentLength;
    for (int redirects = 0;; ++redirects) {
        requestHandle.reset();
        connection.reset();
        connection.reset(::InternetConnectA(root.get(), hop.host.c_str(), hop.port, "", "",
                                            INTERNET_SERVICE_HTTP, 0, 0));
        if (!connection) {
            return finish(redirects > 0);
        }
        // Always from the origin server, never from a cache. Redirects are followed here, not
        // by WinINet, which would send the caller's header lines to any host it is sent on to.
        DWORD flags =
            INTERNET_FLAG_RELOAD | INTERNET_FLAG_NEED_FILE | INTERNET_FLAG_NO_AUTO_REDIRECT;
        if (!request.useCookieStore) {
            flags |= INTERNET_FLAG_NO_COOKIES;
        }
        if (hop.secure) {
            flags |= INTERNET_FLAG_SECURE;
        }
        requestHandle.reset(::HttpOpenRequestA(connection.get(), hop.method.c_str(),
                                               hop.target.c_str(), "HTTP/1.1", nullptr, nullptr,
                                               flags, 0));
        if (!requestHandle) {
            return finish(redirects > 0);
        }
        setTimeouts(requestHandle.get());
        DWORD exemptions = kIgnoredCertificateProblems;
        ::InternetSetOptionA(requestHandle.get(), INTERNET_OPTION_SECURITY_FLAGS, &exemptions,
                             sizeof exemptions);

        std::string headers = HeaderBlock(hop.headerLines);
        sent = ::HttpSendRequestA(
            requestHandle.get(), headers.empty() ? nullptr : headers.data(),
            static_cast<DWORD>(headers.size()),
            hop.body && !hop.body->empty() ? const_cast<std::uint8_t*>(hop.body->data()) : nullptr,
            hop.body ? static_cast<DWORD>(hop.body->size()) : 0);
        status = sent ? NumberHeader(requestHandle.get(), HTTP_QUERY_STATUS_CODE) : std::nullopt;
        rawHeaders = sent ? RawHeaders(requestHandle.get(), settings.maxHeaderBytes) : std::nullopt;
        contentLength =
            sent ? NumberHeader(requestHandle.get(), HTTP_QUERY_CONTENT_LENGTH) : std::nullopt;
        {
            std::lock_guard lock(flight.mutex);
            if (flight.abandoned) {
                return;
            }
        }
        if (!request.followRedirects || !status || !rawHeaders ||
            redirects >= settings.maxRedirects || !NextHop(*status, *rawHeaders, hop)) {
            break;
        }
    }
    const HINTERNET handle = requestHandle.get();
    {
        std::lock_guard lock(flight.mutex);
        HttpTransportResponse& response = flight.response;
        response.started = true;
        response.received = status.has_value() && rawHeaders.has_value();
        if (response.received) {
            response.status = static_cast<int>(status.value_or(0));
            response.rawHeaders = std::move(*rawHeaders);
        }
    }

    bool ended = false; // the server's data ended (rather than a failed read)
    if (sent) {
        char buffer[kReadChunk];
        for (;;) {
            DWORD got = 0;
            const BOOL read = ::InternetReadFile(handle, buffer, kReadChunk, &got);
            std::lock_guard lock(flight.mutex);
            HttpTransportResponse& response = flight.response;
            if (flight.abandoned) {
                break;
            }
            if (got == 0) {
                ended = read != FALSE;
                break;
            }
            if (response.body.size() + got > settings.maxBodyBytes) {
                response.oversize = true;
                std::vector<std::uint8_t>().swap(response.body);
                break;
            }
            response.body.insert(response.body.end(), buffer, buffer + got);
        }
    }

    std::lock_guard lock(flight.mutex);
    if (flight.abandoned) {
        return; // the caller has left with what had arrived
    }
    HttpTransportResponse& response = flight.response;
    // WinINet reports a connection closed early as a quiet end of data; the announced length
    // tells the two apart.
    const bool shortOfLength = contentLength.has_value() && request.method != "HEAD" &&
                               response.status != 204 && response.status != 304 &&
                               response.body.size() < contentLength.value_or(0);
    response.complete = response.received && ended && !response.oversize && !shortOfLength;
    flight.done = true;
    flight.changed.notify_all();
}

class WinInetTransport final : public HttpTransport {
public:
    explicit WinInetTransport(const HttpTransportSettings& settings) : settings_(settings) {}

    HttpTransportResponse Exchange(const HttpTransportRequest& request) override {
        HttpTransportResponse refused;
        refused.started = true;
        if (g_cancelled.load() || !IsPlainHost(request.host)) {
            return refused;
        }
        const auto deadline = Clock::now() + std::chrono::milliseconds(settings_.totalTimeoutMs);
        auto flight = std::make_shared<Flight>();
        try {
            std::thread([flight, request, settings = settings_] {
                RunExchange(*flight, request, settings);
            }).detach();
        } catch (const std::system_error&) {
            HttpTransportResponse none;
            return none;
        }

        std::unique_lock lock(flight->mutex);
        while (!flight->done) {
            flight->changed.wait_for(lock, kWaitSlice);
            if (flight->done) {
                break;
            }
            if (g_cancelled.load() || Clock::now() >= deadline) {
                flight->abandoned = true;
                HttpTransportResponse partial = flight->response;
                partial.started = true;
                partial.complete = false;
                return partial;
            }
        }
        return std::move(flight->response);
    }

private:
    HttpTransportSettings settings_;
};

} // namespace

HttpTransport& DefaultHttpTransport() {
    // Never destroyed: another thread may still be inside an exchange while the process ends.
    static HttpTransport* transport = new WinInetTransport(HttpTransportSettings{});
    return *transport;
}

std::unique_ptr<HttpTransport> CreateHttpTransport(const HttpTransportSettings& settings) {
    return std::make_unique<WinInetTransport>(settings);
}

void CancelAllTransfers() {
    g_cancelled.store(true);
}

void ResumeTransfers() {
    g_cancelled.store(false);
}

void ClearCookieStore() {
    // Ends WinINet's session: the cookies kept in memory for this process are forgotten.
    ::InternetSetOptionA(nullptr, INTERNET_OPTION_END_BROWSER_SESSION, nullptr, 0);
}

} // namespace vexmora::platform
