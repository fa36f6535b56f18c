#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A loopback server that stands in for one of the program's servers and misbehaves in one way:
// on the wire (refusing, stalling, trickling, flooding, redirecting, not speaking TLS, dying in
// the middle of an answer) or in what it serves (pictures made to hurt a decoder, an index of
// 10 MB, an error page). Requests that its mode leaves alone are passed to an upstream server
// (the simulator's endpoint it stands in for), so that a source gets as far as the misbehaviour;
// so are the simulator's control requests (below "/satsim/").
// Raw sockets, so that every byte on the wire is under its control.
namespace vexmora::satsim {

enum class HostileMode {
    Refused,           // the port is bound but nobody listens: connections are refused
    StallAfterHeaders, // a 200 with a Content-Length, then not one byte of the body
    OneBytePerSecond,  // the whole answer, headers included, a byte at a time
    EndlessBody,       // a 200 without a length whose body never ends
    HugeContentLength, // a 200 announcing 10 GB, then bytes until the client gives up
    RedirectLoop,      // every request is redirected to itself
    RedirectOtherHost, // every request is redirected to the same path on another host name
    PngClaiming100000, // pictures are PNGs whose header claims 100000 x 100000
    TileBomb,          // pictures are 16384 x 4096 black PNGs of about 200 KB
    TileBombMixed,     // as TileBomb, every second picture turned to 4096 x 16384
    TruncatedJpeg,     // pictures are a JPEG cut off in the middle
    GarbageTile,       // one picture (see garbagePicture) is garbage, the others pass
    HtmlErrorPage,     // every request gets a 500 with an HTML page
    HugeIndex,         // what is not a picture (index, query, list) is 10 MB of one quoted value
    NotTls,            // plain HTTP bytes where a TLS handshake is expected
    KilledMidBody,     // the first answer stops half-way and the server is gone
};

// Which requests the wire modes (Refused to RedirectOtherHost, HtmlErrorPage, NotTls,
// KilledMidBody) misbehave on; the picture modes always touch only pictures, HugeIndex only
// the rest.
enum class HostileTarget {
    Every,
    Pictures, // paths ending in .png, .jpg or .jpeg, and map-tile requests
};

// "refused", "stall", "one-byte-per-second", "endless-body", "content-length-10g",
// "redirect-loop", "redirect-other-host", "png-100000", "tile-bomb", "tile-bomb-mixed",
// "truncated-jpeg", "garbage-tile", "html-error-page", "index-10mb", "not-tls",
// "killed-mid-body".
const char* HostileModeName(HostileMode mode);
bool ParseHostileMode(const std::string& name, HostileMode& out);
extern const HostileMode kAllHostileModes[16];

struct HostileOptions {
    HostileMode mode = HostileMode::Refused;
    HostileTarget target = HostileTarget::Every;
    std::string host = "127.0.0.1";
    int port = 0; // 0: a free port
    // "http(s)://host:port" that answers what the mode leaves alone; empty: those get a 404.
    std::string upstream;
    // "http(s)://host[:port]" that RedirectOtherHost sends to; empty: the upstream under the
    // host name "localhost" (the same server, another host for the client).
    std::string otherHost;
    int trickleIntervalMs = 1000; // OneBytePerSecond
    int garbagePicture = 2;       // GarbageTile: the picture request (1-based) that gets garbage
};

class HostileServer {
public:
    explicit HostileServer(HostileOptions options);
    ~HostileServer();
    HostileServer(const HostileServer&) = delete;
    HostileServer& operator=(const HostileServer&) = delete;

    // Makes the pictures the mode serves, binds and (but for Refused) listens. Throws
    // std::runtime_error when the port cannot be bound.
    void Start();
    // Drops every connection and waits for their threads.
    void Stop();

    int Port() const { return port_; }
    // "http://host:port", or "https://host:port" for NotTls: the base to give a client.
    std::string Address() const;

    // The head (request line and header lines) of every request read so far, in order.
    std::vector<std::string> Requests() const;

private:
    struct Request {
        std::string method;
        std::string target;
        std::string contentType;
        std::string body;
    };

    void AcceptLoop();
    void Serve(int fd);
    void Answer(int fd, const Request& request);
    void PassOn(int fd, const Request& request);
    bool WaitReadable(int fd);
    bool WaitOrStop(int fd, int milliseconds);
    void Kill();
    const std::string& PictureFor(int pictureNumber);

    HostileOptions options_;
    int listenFd_ = -1;
    int port_ = 0;
    std::thread acceptThread_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> killed_{false};

    mutable std::mutex mutex_;               // guards everything below
    std::map<int, std::thread> connections_; // by socket
    std::vector<int> finished_;              // sockets whose threads are done
    std::vector<std::string> requests_;
    int pictureRequests_ = 0;
    std::vector<std::string> pictures_;
};

} // namespace vexmora::satsim
