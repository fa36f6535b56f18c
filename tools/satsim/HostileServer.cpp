/*
 * Runs a TCP server on options_.host that answers HTTP requests in one chosen hostile way and
 * forwards the rest to an upstream server. Start builds any pictures the mode needs, binds,
 * listens and starts AcceptLoop, which gives each accepted socket its own thread running Serve.
 * Serve reads the request head and a bounded body, records the head and hands the request to
 * Answer, which either misbehaves by mode or calls PassOn. connections_, finished_, requests_ and
 * pictureRequests_ are shared under mutex_. Every wait loop polls stopping_ and killed_, so Stop
 * and Kill end the loops within about one poll step.
 */
#include "tools/satsim/HostileServer.h"

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "tools/satsim/HostilePictures.h"
#include "tools/satsim/Pictures.h"

namespace vexmora::satsim {

// The array ParseHostileMode searches; a mode missing here has a name but can never be parsed.
const HostileMode kAllHostileModes[16] = {
    HostileMode::Refused,           HostileMode::StallAfterHeaders, HostileMode::OneBytePerSecond,
    HostileMode::EndlessBody,       HostileMode::HugeContentLength, HostileMode::RedirectLoop,
    HostileMode::RedirectOtherHost, HostileMode::PngClaiming100000, HostileMode::TileBomb,
    HostileMode::TileBombMixed,     HostileMode::TruncatedJpeg,     HostileMode::GarbageTile,
    HostileMode::HtmlErrorPage,     HostileMode::HugeIndex,         HostileMode::NotTls,
    HostileMode::KilledMidBody};

namespace {

// A request head longer than this is refused (the 10 MB addresses HugeIndex leads to).
constexpr std::size_t kMaxHeadBytes = 64 * 1024;
// How long a client may take to send its request head.
constexpr int kHeadTimeoutMs = 10'000;
// Every wait polls in steps of this length and rechecks stopping_ and killed_ between steps, which
// bounds how long Stop waits on a thread.
constexpr int kPollStepMs = 100;
// 10 MiB; HugeIndex sends two values of half this each.
constexpr std::size_t kHugeIndexBytes = 10u << 20;
// Caps the Content-Length taken from a client, so a larger claim reads at most 16 MiB.
constexpr std::size_t kMaxBodyBytes = 16u << 20;

const char* kErrorPage =
    "<!DOCTYPE HTML PUBLIC \"-//IETF//DTD HTML 2.0//EN\">\n<html><head>\n<title>500 Internal "
    "Server Error</title>\n</head><body>\n<h1>Internal Server Error</h1>\n<p>The server "
    "encountered an internal error or misconfiguration and was unable to complete your "
    "request.</p>\n</body></html>\n";

const char* kMovedPage = "<html><head><title>302 Found</title></head><body><h1>Found</h1>"
                         "<p>The document has moved.</p></body></html>\n";

// Sends all of `data`; false when the peer is gone or the socket was shut down.
bool SendAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE
        // that would end the process.
        ssize_t sent = send(fd, data, size, MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR) {
            continue;
        }
        // Zero or any error other than EINTR ends the send.
        if (sent <= 0) {
            return false;
        }
        data += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

bool SendAll(int fd, const std::string& data) {
    return SendAll(fd, data.data(), data.size());
}

std::string Head(int status, const char* reason, const std::string& contentType,
                 const std::string& lengthLine, const std::string& extra = {}) {
    // Each answer carries Connection: close, since every connection serves exactly one request.
    std::string head = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n";
    head += "Content-Type: " + contentType + "\r\n";
    head += lengthLine;
    head += extra;
    head += "Connection: close\r\n\r\n";
    return head;
}

std::string Whole(int status, const char* reason, const std::string& contentType,
                  const std::string& body, const std::string& extra = {}) {
    return Head(status, reason, contentType,
                "Content-Length: " + std::to_string(body.size()) + "\r\n", extra) +
           body;
}

bool EndsWith(const std::string& text, const std::string& end) {
    // Letter case is ignored, so /TILE.PNG counts as a .png path.
    return text.size() >= end.size() &&
           std::equal(end.rbegin(), end.rend(), text.rbegin(),
                      [](char a, char b) { return std::tolower(a) == std::tolower(b); });
}

// The value of the first header line of that name (letter case ignored), trimmed.
std::string HeaderValue(const std::string& head, const std::string& name) {
    // The search starts after the first line break, so the request line itself is never taken for
    // a header.
    for (std::size_t begin = head.find("\r\n"); begin != std::string::npos;) {
        begin += 2;
        const std::size_t end = head.find("\r\n", begin);
        const std::string line = head.substr(begin, end - begin);
        const std::size_t colon = line.find(':');
        // The colon must sit right after the name, so a name that is only the start of another
        // header's name, such as Content against Content-Type, does not match.
        if (colon == name.size() &&
            std::equal(name.begin(), name.end(), line.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) ==
                       std::tolower(static_cast<unsigned char>(b));
            })) {
            const std::size_t first = line.find_first_not_of(" \t", colon + 1);
            // Spaces and tabs are trimmed from both ends; a value made only of blanks gives an
            // empty string.
            const std::size_t last = line.find_last_not_of(" \t");
            return first == std::string::npos ? std::string()
                                              : line.substr(first, last - first + 1);
        }
        begin = end;
    }
    return {};
}

bool IsPictureTarget(const std::string& target) {
    // The query is cut off before the extension check, but REQUEST=GetMap anywhere in the target,
    // matched case-sensitively, also marks a picture.
    const std::string path = target.substr(0, target.find('?'));
    return EndsWith(path, ".png") || EndsWith(path, ".jpg") || EndsWith(path, ".jpeg") ||
           target.find("REQUEST=GetMap") != std::string::npos;
}

// Answer applies these modes' misbehaviour to any request; with HostileTarget::Pictures,
// non-picture requests are passed on for these modes alone.
bool IsWireMode(HostileMode mode) {
    switch (mode) {
    case HostileMode::PngClaiming100000:
    case HostileMode::TileBomb:
    case HostileMode::TileBombMixed:
    case HostileMode::TruncatedJpeg:
    case HostileMode::GarbageTile:
    case HostileMode::HugeIndex:
        return false;
    default:
        return true;
    }
}

std::string ContentTypeOf(const std::string& picture) {
    // rfind at position 0 is a starts-with test: pictures opening with the JPEG start marker FF D8
    // are labelled image/jpeg, all others image/png.
    return picture.rfind("\xFF\xD8", 0) == 0 ? "image/jpeg" : "image/png";
}

// The "localhost" form of an "http(s)://127.0.0.1:port" address.
std::string OnLocalhost(const std::string& address) {
    const std::string loopback = "127.0.0.1";
    std::string other = address;
    auto at = other.find(loopback);
    if (at != std::string::npos) {
        other.replace(at, loopback.size(), "localhost");
    }
    return other;
}

} // namespace

const char* HostileModeName(HostileMode mode) {
    switch (mode) {
    case HostileMode::Refused:
        return "refused";
    case HostileMode::StallAfterHeaders:
        return "stall";
    case HostileMode::OneBytePerSecond:
        return "one-byte-per-second";
    case HostileMode::EndlessBody:
        return "endless-body";
    case HostileMode::HugeContentLength:
        return "content-length-10g";
    case HostileMode::RedirectLoop:
        return "redirect-loop";
    case HostileMode::RedirectOtherHost:
        return "redirect-other-host";
    case HostileMode::PngClaiming100000:
        return "png-100000";
    case HostileMode::TileBomb:
        return "tile-bomb";
    case HostileMode::TileBombMixed:
        return "tile-bomb-mixed";
    case HostileMode::TruncatedJpeg:
        return "truncated-jpeg";
    case HostileMode::GarbageTile:
        return "garbage-tile";
    case HostileMode::HtmlErrorPage:
        return "html-error-page";
    case HostileMode::HugeIndex:
        return "index-10mb";
    case HostileMode::NotTls:
        return "not-tls";
    case HostileMode::KilledMidBody:
        return "killed-mid-body";
    }
    // Reached only for a value outside the listed cases.
    return "";
}

bool ParseHostileMode(const std::string& name, HostileMode& out) {
    for (HostileMode mode : kAllHostileModes) {
        if (name == HostileModeName(mode)) {
            out = mode;
            return true;
        }
    }
    return false;
}

HostileServer::HostileServer(HostileOptions options) : options_(std::move(options)) {}

HostileServer::~HostileServer() {
    Stop();
}

// Only the five picture modes fill pictures_, and PictureFor is called only in those modes; the
// pictures are built before the socket exists, so an encoder that throws leaves no port bound.
void HostileServer::Start() {
    switch (options_.mode) {
    case HostileMode::PngClaiming100000:
        pictures_ = {PngClaiming(100000, 100000)};
        break;
    case HostileMode::TileBomb:
        pictures_ = {EncodeBlackPng(16384, 4096)};
        break;
    case HostileMode::TileBombMixed:
        pictures_ = {EncodeBlackPng(16384, 4096), EncodeBlackPng(4096, 16384)};
        break;
    case HostileMode::TruncatedJpeg:
        pictures_ = {TruncatedJpeg(550)};
        break;
    case HostileMode::GarbageTile:
        pictures_ = {GarbagePng()};
        break;
    default:
        break;
    }

    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) {
        throw std::runtime_error("hostile server: no socket");
    }
    int yes = 1;
    // SO_REUSEADDR lets a new server bind a port that an earlier run's connections still hold in
    // TIME_WAIT.
    setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Port 0 lets the system pick a free port; getsockname below reads back the one actually
    // bound, which Address reports.
    address.sin_port = htons(static_cast<std::uint16_t>(options_.port));
    if (inet_pton(AF_INET, options_.host.c_str(), &address.sin_addr) != 1 ||
        bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(listenFd_);
        listenFd_ = -1;
        throw std::runtime_error("hostile server: cannot bind " + options_.host + ":" +
                                 std::to_string(options_.port));
    }
    socklen_t length = sizeof address;
    getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    if (options_.mode == HostileMode::Refused) {
        return; // bound, so the port stays ours, but a connection finds no listener
    }
    if (listen(listenFd_, 64) != 0) {
        close(listenFd_);
        listenFd_ = -1;
        throw std::runtime_error("hostile server: cannot listen");
    }
    // The accept thread starts only after port_ is set, so Address is valid as soon as Start
    // returns.
    acceptThread_ = std::thread([this] { AcceptLoop(); });
}

void HostileServer::Stop() {
    // Set first so AcceptLoop and every connection loop see it within one poll step.
    stopping_ = true;
    if (acceptThread_.joinable()) {
        acceptThread_.join();
    }
    // The map is swapped out under the lock but joined outside it, because each connection
    // thread's last act takes mutex_ to add its socket to finished_; joining while holding the
    // lock would never end.
    std::map<int, std::thread> threads;
    {
        std::lock_guard lock(mutex_);
        for (auto& [fd, thread] : connections_) {
            shutdown(fd, SHUT_RDWR); // wakes a thread blocked in send or recv
        }
        threads.swap(connections_);
    }
    for (auto& [fd, thread] : threads) {
        thread.join();
    }
    // Sockets are closed only after every thread is joined, so no thread can still use a number
    // the system may hand out again.
    std::lock_guard lock(mutex_);
    for (int fd : finished_) {
        close(fd);
    }
    finished_.clear();
    if (listenFd_ >= 0) {
        close(listenFd_);
        listenFd_ = -1;
    }
}

std::string HostileServer::Address() const {
    const char* scheme = options_.mode == HostileMode::NotTls ? "https://" : "http://";
    return scheme + options_.host + ":" + std::to_string(port_);
}

std::vector<std::string> HostileServer::Requests() const {
    std::lock_guard lock(mutex_);
    // A copy taken under the lock, so the returned list does not change while connections keep
    // appending.
    return requests_;
}

void HostileServer::AcceptLoop() {
    while (!stopping_ && !killed_) {
        // Threads that are done are joined here, their sockets closed only now, so that a
        // socket number is never in the map twice.
        std::vector<std::thread> done;
        {
            std::lock_guard lock(mutex_);
            for (int fd : finished_) {
                // A finished socket's thread is moved out of the map here and joined after the
                // lock is released, because the finishing thread itself takes mutex_ at its end.
                auto found = connections_.find(fd);
                if (found != connections_.end()) {
                    done.push_back(std::move(found->second));
                    connections_.erase(found);
                }
            }
        }
        for (std::thread& thread : done) {
            thread.join();
        }
        {
            std::lock_guard lock(mutex_);
            for (int fd : finished_) {
                // A socket is closed only once its thread has left the map; erase_if then drops
                // exactly those numbers and keeps any whose thread is still listed.
                if (connections_.count(fd) == 0) {
                    close(fd);
                }
            }
            std::erase_if(finished_, [this](int fd) { return connections_.count(fd) == 0; });
        }

        pollfd waiting{listenFd_, POLLIN, 0};
        // A timeout, an error or a stop all go back to the top, so finished threads are reaped at
        // least every 100 ms.
        if (poll(&waiting, 1, kPollStepMs) <= 0 || stopping_ || killed_) {
            continue;
        }
        int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        std::lock_guard lock(mutex_);
        // The lock is held while the thread is created and stored, so even a connection that ends
        // at once adds its socket to finished_ only after its map entry exists.
        connections_.emplace(fd, std::thread([this, fd] {
                                 Serve(fd);
                                 std::lock_guard done(mutex_);
                                 finished_.push_back(fd);
                             }));
    }
}

bool HostileServer::WaitOrStop(int fd, int milliseconds) {
    // Waits in short steps so that Stop and a client that hangs up end the wait early.
    for (int waited = 0; milliseconds < 0 || waited < milliseconds; waited += kPollStepMs) {
        if (stopping_ || killed_) {
            return false;
        }
        pollfd peer{fd, POLLIN, 0};
        // A negative duration waits until a stop or a hang-up; e.g. 250 ms is polled as 100, 100,
        // then 50.
        int step = milliseconds < 0 ? kPollStepMs : std::min(kPollStepMs, milliseconds - waited);
        if (poll(&peer, 1, step) > 0) {
            char byte;
            // MSG_PEEK tells a hang-up (zero bytes) apart from data without blocking; data is then
            // read one byte per step and thrown away, so poll does not keep reporting the same
            // bytes.
            ssize_t got = recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
            if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
                return false; // hung up
            }
            if (got > 0) {
                recv(fd, &byte, 1, MSG_DONTWAIT); // more bytes of no interest
            }
        }
    }
    // True only when the full time passed with no stop and the client still connected.
    return !stopping_ && !killed_;
}

void HostileServer::Serve(int fd) {
    if (options_.mode == HostileMode::NotTls) {
        // Whatever the client opens with (a TLS ClientHello), it gets plain HTTP back.
        WaitOrStop(fd, 200);
        SendAll(fd, Whole(200, "OK", "text/html", kErrorPage));
        shutdown(fd, SHUT_RDWR);
        std::lock_guard lock(mutex_);
        // An empty entry records the connection, since no request head is read in this mode.
        requests_.push_back(std::string());
        return;
    }

    std::string head;
    char buffer[4096];
    // The head is gathered until the blank line that ends it; each pass counts as one 100 ms step,
    // so a client that never finishes its head is dropped after 100 passes.
    for (int waited = 0; head.find("\r\n\r\n") == std::string::npos; waited += kPollStepMs) {
        // The size is checked before each read, so the head may pass the limit by up to one
        // 4096-byte read before the 414 answer goes out.
        if (head.size() > kMaxHeadBytes) {
            SendAll(fd, Whole(414, "URI Too Long", "text/html", kErrorPage));
            shutdown(fd, SHUT_RDWR);
            return;
        }
        if (stopping_ || killed_ || waited >= kHeadTimeoutMs) {
            return;
        }
        pollfd peer{fd, POLLIN, 0};
        if (poll(&peer, 1, kPollStepMs) <= 0) {
            continue;
        }
        ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) {
            return;
        }
        head.append(buffer, static_cast<std::size_t>(got));
    }
    Request request;
    // Bytes read past the blank line already belong to the body; they are split off, and the head
    // keeps its closing CRLF CRLF.
    request.body = head.substr(head.find("\r\n\r\n") + 4);
    head.resize(head.size() - request.body.size());
    {
        std::lock_guard lock(mutex_);
        requests_.push_back(head);
    }
    // "GET /target HTTP/1.1"
    const std::size_t from = head.find(' ') + 1;
    // With no space in the head, find gives npos, from wraps to 0 and the target falls back to /.
    const std::size_t to = head.find(' ', from);
    request.method = head.substr(0, from - 1);
    request.target = from > 0 && to != std::string::npos ? head.substr(from, to - from) : "/";
    request.contentType = HeaderValue(head, "Content-Type");
    // A body (a control request's) is read whole, within a bound.
    const std::size_t length = std::min<std::size_t>(
        std::strtoull(HeaderValue(head, "Content-Length").c_str(), nullptr, 10), kMaxBodyBytes);
    // Each read waits up to 10 s for data; if the client stops sending, the request is answered
    // with the body received so far.
    while (request.body.size() < length && WaitReadable(fd)) {
        ssize_t got = recv(fd, buffer, sizeof buffer, 0);
        if (got <= 0) {
            break;
        }
        request.body.append(buffer, static_cast<std::size_t>(got));
    }
    // shutdown marks the end of the answer, as Connection: close told the client to expect; the
    // socket number itself is closed later by AcceptLoop or Stop.
    Answer(fd, request);
    shutdown(fd, SHUT_RDWR);
}

bool HostileServer::WaitReadable(int fd) {
    for (int waited = 0; waited < kHeadTimeoutMs; waited += kPollStepMs) {
        if (stopping_ || killed_) {
            return false;
        }
        pollfd peer{fd, POLLIN, 0};
        if (poll(&peer, 1, kPollStepMs) > 0) {
            return true;
        }
    }
    return false;
}

const std::string& HostileServer::PictureFor(int pictureNumber) {
    // Picture numbers start at 1 and cycle through pictures_, so with TileBombMixed's two
    // pictures, requests 1, 2 and 3 get the wide, the tall and the wide one again.
    return pictures_.at(static_cast<std::size_t>(pictureNumber - 1) % pictures_.size());
}

void HostileServer::Answer(int fd, const Request& request) {
    const std::string& target = request.target;
    const bool picture = IsPictureTarget(target);
    int pictureNumber = 0;
    if (picture) {
        std::lock_guard lock(mutex_);
        // Every picture request is counted across all connections, even one later passed on, so
        // garbagePicture picks the nth picture request overall.
        pictureNumber = ++pictureRequests_;
    }
    const HostileMode mode = options_.mode;
    if (target.rfind("/satsim/", 0) == 0) {
        PassOn(fd, request); // the simulator's control channel keeps working through this server
        return;
    }
    // For wire modes aimed at pictures only, every other request, such as an index, reaches the
    // upstream untouched.
    if (IsWireMode(mode) && options_.target == HostileTarget::Pictures && !picture) {
        PassOn(fd, request);
        return;
    }

    switch (mode) {
    case HostileMode::Refused:
    case HostileMode::NotTls:
        return; // never reached: nobody listens, or no request is read
    case HostileMode::StallAfterHeaders:
        // The head promises 1 MiB, but no body byte follows; the connection is then held until the
        // client hangs up or the server stops.
        if (SendAll(fd, Head(200, "OK", "image/png", "Content-Length: 1048576\r\n"))) {
            WaitOrStop(fd, -1);
        }
        return;
    case HostileMode::OneBytePerSecond: {
        const std::string answer = Whole(200, "OK", "image/png", GarbagePng());
        // Every byte of head and body is followed by a wait of trickleIntervalMs; e.g. a 1000-byte
        // answer at 1000 ms takes about 17 minutes unless the client hangs up first.
        for (char byte : answer) {
            if (!SendAll(fd, &byte, 1) || !WaitOrStop(fd, options_.trickleIntervalMs)) {
                return;
            }
        }
        return;
    }
    case HostileMode::EndlessBody:
    case HostileMode::HugeContentLength: {
        // EndlessBody sends no length, so its body ends only at close; HugeContentLength claims
        // 10737418240 bytes, which is 10 GiB.
        const std::string length =
            mode == HostileMode::HugeContentLength ? "Content-Length: 10737418240\r\n" : "";
        if (!SendAll(fd,
                     Head(200, "OK", "image/png", length) + std::string("\x89PNG\r\n\x1a\n", 8))) {
            return;
        }
        // The 64 KiB block of zeros is sent again and again until the client goes or Stop or Kill
        // is called; SendAll blocks while the client reads nothing.
        const std::string flood(64 * 1024, '\0');
        while (!stopping_ && !killed_ && SendAll(fd, flood)) {
        }
        return;
    }
    case HostileMode::RedirectLoop:
        // The Location is the request's own target, so following it leads back to this same
        // answer.
        SendAll(fd, Whole(302, "Found", "text/html", kMovedPage, "Location: " + target + "\r\n"));
        return;
    case HostileMode::RedirectOtherHost: {
        const std::string other =
            options_.otherHost.empty() ? OnLocalhost(options_.upstream) : options_.otherHost;
        // A cookie of this host's, which must stay with it.
        SendAll(fd, Whole(302, "Found", "text/html", kMovedPage,
                          "Location: " + other + target + "\r\nSet-Cookie: hostile=1; Path=/\r\n"));
        return;
    }
    case HostileMode::PngClaiming100000:
    case HostileMode::TileBomb:
    case HostileMode::TileBombMixed:
    case HostileMode::TruncatedJpeg:
    case HostileMode::GarbageTile:
        // GarbageTile replaces only the picture request whose number equals garbagePicture; the
        // other four modes replace every picture request.
        if (picture &&
            (mode != HostileMode::GarbageTile || pictureNumber == options_.garbagePicture)) {
            const std::string& served = PictureFor(pictureNumber);
            SendAll(fd, Whole(200, "OK", ContentTypeOf(served), served));
        } else {
            PassOn(fd, request);
        }
        return;
    case HostileMode::HtmlErrorPage:
        SendAll(fd, Whole(500, "Internal Server Error", "text/html", kErrorPage));
        return;
    case HostileMode::HugeIndex:
        if (picture) {
            PassOn(fd, request);
        } else {
            // The first quoted value after a colon, the date and the time are all 10 MB long.
            const std::string value(kHugeIndexBytes / 2, '2');
            SendAll(fd, Whole(200, "OK", "application/json",
                              "{\"dataDate\":\"" + value + "\",\"dataTime\":\"" + value + "\"}"));
        }
        return;
    case HostileMode::KilledMidBody: {
        const std::string body = EncodePng(RenderEarthDisk(550));
        const std::string answer = Whole(200, "OK", "image/png", body);
        // The length sent is the whole answer minus half of the body, so the head and the first
        // half of the PNG go out.
        SendAll(fd, answer.data(), answer.size() - body.size() / 2);
        // Kill ends the accept loop and shuts down every connection, this one included.
        Kill();
        // Reset rather than an orderly close, as when a process dies with unread input.
        linger abort{1, 0};
        // SO_LINGER on with a zero timeout makes the socket's close send a reset.
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
        return;
    }
    }
}

void HostileServer::Kill() {
    // killed_ is set before the sockets are shut down, so loops woken by the shutdown see it and
    // end; no thread is joined and no socket closed here, which is left to Stop.
    killed_ = true;
    std::lock_guard lock(mutex_);
    if (listenFd_ >= 0) {
        shutdown(listenFd_, SHUT_RDWR);
    }
    for (auto& [fd, thread] : connections_) {
        shutdown(fd, SHUT_RDWR);
    }
}

void HostileServer::PassOn(int fd, const Request& request) {
    if (options_.upstream.empty()) {
        SendAll(fd, Whole(404, "Not Found", "text/html", kErrorPage));
        return;
    }
    // A new client is made for each request; certificate checks are off so an https upstream with
    // a test certificate is accepted, and URL encoding is off so the target, raw bytes included,
    // goes upstream as received.
    httplib::Client client(options_.upstream);
    client.enable_server_certificate_verification(false);
    client.set_url_encode(false);
    client.set_connection_timeout(5);
    client.set_read_timeout(30);
    httplib::Result result =
        request.method == "POST"
            ? client.Post(request.target.c_str(), request.body,
                          request.contentType.empty() ? "text/plain" : request.contentType.c_str())
            : client.Get(request.target.c_str());
    // No answer from upstream becomes a 502.
    if (!result) {
        SendAll(fd, Whole(502, "Bad Gateway", "text/html", kErrorPage));
        return;
    }
    std::string type = result->get_header_value("Content-Type");
    // The upstream status is kept but its reason phrase is replaced, and only Content-Type is
    // copied; other upstream headers are dropped and the body is resent with its own length.
    SendAll(fd,
            Whole(result->status, "Passed On", type.empty() ? "text/plain" : type, result->body));
}

} // namespace vexmora::satsim
