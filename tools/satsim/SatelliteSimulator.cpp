/*
 * Runs local HTTP and HTTPS servers, one for each endpoint in kAllEndpoints, that answer like
 * satellite image, query, tile and web site servers; pictures are rendered once in Start, and
 * lists and indexes are generated from the current or fixed time on each request. Each server's
 * pre-routing handler records ordinary requests and sends /satsim/ control requests on the site
 * server to Control, while the GET route passes everything else to Handle, which applies the
 * endpoint's faults and fixed answers before calling that endpoint's Serve method. Faults,
 * answers, recorded requests and the lease live under mutex_ and are shared by the handler threads
 * and the public wrapper; listeners, port holds and ports live under listenersMutex_. A Down fault
 * replaces a server with a PortHold on the same port until BringUp binds it again, and an optional
 * lease ends the process through onQuit once control requests stop arriving.
 */
#include "tools/satsim/SatelliteSimulator.h"

#include <arpa/inet.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <set>
#include <stdexcept>

#include "tools/satsim/ControlChannel.h"
#include "tools/satsim/Pictures.h"
#include "tools/satsim/SelfSignedCertificate.h"

namespace vexmora::satsim {

namespace {

// A TCP socket bound to a server's port and not listening, while the server is down: connections
// are refused as if nothing were there, and the port cannot go to anybody else meanwhile (a
// client's ephemeral port, another program's server), so that the server can come up on it again.
// It shares the port with the server's own socket (both allow reuse), before and after.
class PortHold {
public:
    // With a non-positive port or a host that inet_pton cannot read as IPv4, nothing is bound and
    // fd_ stays -1. If socket, either reuse option or bind fails, the socket is closed again, so a
    // failed hold holds nothing and raises no error.
    PortHold(const std::string& host, int port) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        // Port 0 would make bind choose some free port, which would reserve nothing useful, so it
        // is refused along with negative ports.
        if (port <= 0 || ::inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) {
            return;
        }
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int yes = 1;
        // Both reuse options must be set before bind to apply to it; the server's socket sets them
        // too, which is what lets the two be bound to one port at once.
        if (fd_ < 0 || ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) != 0 ||
            ::setsockopt(fd_, SOL_SOCKET, SO_REUSEPORT, &yes, sizeof yes) != 0 ||
            ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            Release();
        }
    }
    // Closing the descriptor frees the port; BringUp destroys the hold only after the new server
    // has bound, so the port is never left unowned.
    ~PortHold() { Release(); }
    // Copying is refused because two copies would both close the same descriptor.
    PortHold(const PortHold&) = delete;
    PortHold& operator=(const PortHold&) = delete;

private:
    void Release() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }

    // -1 means no socket is held; Release checks it so closing happens at most once.
    int fd_ = -1;
};

} // namespace

// The servers, in this process.
class SatelliteSimulator::Impl {
public:
    explicit Impl(SimulatorOptions options);
    ~Impl();

    void Start();
    void Stop();
    std::string Address(Endpoint endpoint);
    int Port(Endpoint endpoint);
    std::vector<std::pair<std::string, std::string>> Variables();
    void SetFault(Endpoint endpoint, Fault fault, bool on);
    bool HasFault(Endpoint endpoint, Fault fault) const;
    void ClearFaults();
    void SetBadTile(int tile);
    void SetSlowDelay(std::chrono::milliseconds delay);
    void SetQueryAnswer(const std::string& body);
    void SetHimawariIndex(const std::string& body);
    void SetUpdatePage(const std::string& version, const std::string& notice,
                       const std::string& link);
    void SetAnswer(Endpoint endpoint, const std::string& path, const std::string& body, int status,
                   const std::string& contentType);
    void ResetAnswers();
    void SetFy4bList(Fy4bList list);
    void SetFy4bPicture(Fy4bPicture picture);
    std::string Fy4bListBody();
    std::string Fy4bNewestPicturePath() const;
    std::string Fy4aLatestDate() const;
    std::string Fy4aLatestTime() const;
    std::string HimawariLatestDate() const;
    std::vector<RecordedRequest> Requests() const;
    std::vector<RecordedRequest> Requests(Endpoint endpoint) const;
    void ClearRequests();

    // Encoded pictures written by Render during Start before any server is brought up; handlers
    // and the public accessors read them without a lock.
    std::string fy4aThumbnail_;
    // Four tiles in reading order, indexed by tile number minus one: 1 top left, 2 top right, 3
    // bottom left, 4 bottom right, as Render crops them.
    std::vector<std::string> fy4aTiles_;
    std::string himawariThumbnail_;
    std::vector<std::string> himawariTiles_;
    std::string fy4bThumbnail_;
    std::string fy4bPicture_;

private:
    // A running server and the thread that sits in its listen loop; TakeDown stops the server and
    // then joins the thread.
    struct Listener {
        std::unique_ptr<httplib::Server> server;
        std::thread thread;
    };

    void Render();
    void BringUp(Endpoint endpoint);
    // `hold`: the port stays reserved (see PortHold) until the server comes up again.
    void TakeDown(Endpoint endpoint, bool hold);
    void Record(Endpoint endpoint, const httplib::Request& request);
    void Handle(Endpoint endpoint, const httplib::Request& request, httplib::Response& response);
    bool Control(const httplib::Request& request, httplib::Response& response);
    bool Command(const httplib::Request& request, httplib::Response& response);
    const std::string* Picture(const std::string& name) const;
    void WatchLease();
    void WaitSlow();
    void WaitWhileHanging(Endpoint endpoint);
    std::time_t Now() const;

    void ServeFy4aImage(const httplib::Request&, httplib::Response&, const std::set<Fault>&);
    void ServeFy4aQuery(const httplib::Request&, httplib::Response&, const std::set<Fault>&);
    void ServeFy4aTile(const httplib::Request&, httplib::Response&, const std::set<Fault>&);
    void ServeHimawari(const httplib::Request&, httplib::Response&, const std::set<Fault>&,
                       const std::string& root);
    void ServeSite(const httplib::Request&, httplib::Response&, const std::set<Fault>&);
    void ServeFy4bImage(const httplib::Request&, httplib::Response&, const std::set<Fault>&);
    std::string GeneratedFy4bList(Fy4bList list, const std::string& port) const;
    std::string Fy4bPicturePath(std::time_t start) const;

    std::string GeneratedQueryAnswer() const;
    std::string GeneratedHimawariIndex() const;
    std::string UpdatePage() const;

    SimulatorOptions options_;
    std::string blackTile_;
    // The first third of the small FengYun-4B picture's encoded bytes, served when the picture
    // kind is Cut.
    std::string fy4bCutPicture_;
    std::shared_ptr<const std::string> fy4bLargePicture_; // guarded by mutex_ once made
    // Made in Start before any server; BringUp hands its certificate and key to the two HTTPS
    // servers.
    std::unique_ptr<SelfSignedCertificate> certificate_;

    std::mutex listenersMutex_; // guards listeners_, holds_ and ports_
    // Holds an entry only while an endpoint's server runs; BringUp does nothing for an endpoint
    // already here.
    std::map<Endpoint, std::unique_ptr<Listener>> listeners_;
    // An entry while an endpoint is down with its port reserved; BringUp erases it once the new
    // server has bound, and TakeDown without hold erases it.
    std::map<Endpoint, std::unique_ptr<PortHold>> holds_;
    // Set in Start for each endpoint, 0 meaning any free port; BringUp writes back the port it
    // actually got, so every later bring-up reuses it.
    std::map<Endpoint, int> ports_;

    mutable std::mutex mutex_; // guards everything below
    // The single condition variable for every wait on mutex_: the lease watch and slow and hanging
    // requests. It is notified on Stop, on each fault change and on each control request.
    std::condition_variable stopping_;
    // Start sets started_ and clears stopped_; Stop sets stopped_ first so every waiter ends, then
    // clears started_ after the servers are down.
    bool started_ = false;
    bool stopped_ = false;
    // Handle and WaitWhileHanging use operator[], which adds an empty set for an endpoint not seen
    // before.
    std::map<Endpoint, std::set<Fault>> faults_;
    // Tile number 1..4 that the BadTile fault spoils on both tiled endpoints; SetBadTile clamps
    // into that range.
    int badTile_ = 2;
    std::chrono::milliseconds slowDelay_;
    // An empty string means the answer is generated from the time on each request; ResetAnswers
    // empties both.
    std::string queryAnswer_;
    std::string himawariIndex_;
    Fy4bList fy4bList_ = Fy4bList::Absolute;
    Fy4bPicture fy4bPictureKind_ = Fy4bPicture::Small;
    std::string updateVersion_ = "2.0";
    std::string updateNotice_;
    std::string updateLink_;
    // A canned response for one endpoint and one exact request path, set by SetAnswer. Handle
    // serves it after the Hang, Slow, Forbidden and NotFound faults but ahead of EmptyBody,
    // ErrorPage and the generated content.
    struct FixedAnswer {
        std::string body;
        int status;
        std::string contentType;
    };
    std::map<std::pair<Endpoint, std::string>, FixedAnswer> fixedAnswers_;
    // Every non-control request in arrival order, kept until ClearRequests.
    std::vector<RecordedRequest> requests_;
    // Open only when the options name a log path; Record appends one JSON line per request and
    // flushes it at once.
    std::ofstream log_;
    // Time of the most recent control request, where the lease's current period begins.
    std::chrono::steady_clock::time_point lastControl_;
    // Started only when leaseMs is positive; Stop joins it.
    std::thread leaseWatch_;
};

namespace {

// The FengYun-4A image, query and tile servers each answer only their one path; any other path
// gets the 404 page.
constexpr const char* kFy4aThumbnailPath = "/CLOUDIMAGE/FY4A/THUMBNAIL/FY4A_AGRI_DISK_MTCC.jpg";
constexpr const char* kFy4bPictureFolder = "/CLOUDIMAGE/FY4B/AGRI/GCLR/DISK/";
constexpr const char* kFy4aQueryPath = "/nsmc/v1/nsmc/image/animation/datatime/mongodb";
constexpr const char* kFy4aTilePath = "/mongoTile_DSS/NOM/TileServer.php";
// Query and tile requests must carry this exact text; the YYYYMMDDhhmmss parts are literal
// letters, never filled in.
constexpr const char* kFy4aDataCode =
    "FY4A-_AGRI--_N_DISK_1047E_L1C_MTCC_MULT_NOM_YYYYMMDDhhmmss_YYYYMMDDhhmmss_4000M_V0001.JPG";
// Below the Himawari-8 server's root: "/himawari8" on the download server, "" on the mirror.
constexpr const char* kHimawariIndexPath = "/img/FULL_24h/latest.json";

// The four bounding boxes of the tile server, decoded, in the order of the tiles.
constexpr const char* kFy4aBoxes[] = {"-5500,0,0,5500", "0,0,5500,5500", "-5500,-5500,0,0",
                                      "0,-5500,5500,0"};

// The error pages are sent with an iso-8859-1 HTML content type, by Handle's faults, by NotFound
// and by the POST route.
const char* kNotFoundPage =
    "<!DOCTYPE HTML PUBLIC \"-//IETF//DTD HTML 2.0//EN\">\n<html><head>\n<title>404 Not "
    "Found</title>\n</head><body>\n<h1>Not Found</h1>\n<p>The requested URL was not found on "
    "this server.</p>\n</body></html>\n";

const char* kForbiddenPage =
    "<!DOCTYPE HTML PUBLIC \"-//IETF//DTD HTML 2.0//EN\">\n<html><head>\n<title>403 "
    "Forbidden</title>\n</head><body>\n<h1>Forbidden</h1>\n<p>You don't have permission to "
    "access this resource.</p>\n</body></html>\n";

const char* kServerErrorPage =
    "<!DOCTYPE HTML PUBLIC \"-//IETF//DTD HTML 2.0//EN\">\n<html><head>\n<title>500 Internal "
    "Server Error</title>\n</head><body>\n<h1>Internal Server Error</h1>\n<p>The server "
    "encountered an internal error or misconfiguration and was unable to complete your "
    "request.</p>\n</body></html>\n";

// Formats in UTC through gmtime_r, never local time, so answers do not depend on the machine's
// zone; every pattern used here fits the 64-byte buffer.
std::string Format(std::time_t when, const char* pattern) {
    std::tm parts{};
    gmtime_r(&when, &parts);
    char buffer[64];
    std::strftime(buffer, sizeof buffer, pattern, &parts);
    return buffer;
}

// The FengYun-4A disk is scanned every 15 minutes and published about half an hour later.
std::time_t Fy4aLatest(std::time_t now) {
    // Example: now 10:47:00 gives t = 10:17:00, and removing t % 900 rounds down to the slot
    // 10:15:00.
    std::time_t t = now - 30 * 60;
    return t - t % (15 * 60);
}

// Himawari-8 every 10 minutes, published about 20 minutes later.
std::time_t HimawariLatest(std::time_t now) {
    // Example: now 10:47:00 gives t = 10:27:00, rounded down to the slot 10:20:00.
    std::time_t t = now - 20 * 60;
    return t - t % (10 * 60);
}

bool IsControl(const httplib::Request& request) {
    // rfind at position 0 is a prefix test: true only for paths that begin with "/satsim/", so
    // "/satsim" without the slash is an ordinary request.
    return request.path.rfind("/satsim/", 0) == 0;
}

} // namespace

// Only stores the options; pictures, certificate, lease watch and servers are made by Start. The
// notice set here is the update page's default until SetUpdatePage.
SatelliteSimulator::Impl::Impl(SimulatorOptions options)
    : options_(std::move(options)), slowDelay_(options_.slowDelayMs),
      updateNotice_("卫星模拟器在线，一切正常。") {}

SatelliteSimulator::Impl::~Impl() {
    Stop();
}

std::time_t SatelliteSimulator::Impl::Now() const {
    // A nonzero fixedNow freezes every generated time, list and index at that instant; zero
    // follows the clock.
    return options_.fixedNow != 0 ? options_.fixedNow : std::time(nullptr);
}

// FengYun-4A tiles are cut from a 512-pixel disk into four 256-pixel quarters and Himawari-8 tiles
// from an 1100-pixel disk into four 550-pixel quarters; the black tile answers tile requests that
// name no known tile.
void SatelliteSimulator::Impl::Render() {
    RgbImage fy4a = RenderEarthDisk(options_.fy4aThumbnailSize);
    fy4aThumbnail_ = EncodeJpeg(fy4a);
    RgbImage fy4aTiled = RenderEarthDisk(512);
    fy4aTiles_.clear();
    for (int tile = 0; tile < 4; ++tile) {
        // Example: tile index 2 crops x = 2 % 2 * 256 = 0, y = 2 / 2 * 256 = 256, the bottom-left
        // quarter.
        fy4aTiles_.push_back(EncodeJpeg(Crop(fy4aTiled, tile % 2 * 256, tile / 2 * 256, 256, 256)));
    }
    blackTile_ = EncodeJpeg(Solid(256, 256, Rgb{0, 0, 0}));
    himawariThumbnail_ = EncodePng(RenderEarthDisk(550));
    RgbImage himawari = RenderEarthDisk(1100);
    himawariTiles_.clear();
    for (int tile = 0; tile < 4; ++tile) {
        himawariTiles_.push_back(
            EncodePng(Crop(himawari, tile % 2 * 550, tile / 2 * 550, 550, 550)));
    }
    fy4bThumbnail_ = EncodeJpeg(RenderFengYun4bDisk(500));
    fy4bPicture_ = EncodeJpeg(RenderFengYun4bDisk(1100));
    // Integer division: a 30000-byte picture gives a 10000-byte cut.
    fy4bCutPicture_ = fy4bPicture_.substr(0, fy4bPicture_.size() / 3);
}

// A second Start while started returns at once. The log opens under mutex_ and throws if it
// cannot; then come the pictures, the certificate, the lease watch, and each endpoint's server in
// kAllEndpoints order.
void SatelliteSimulator::Impl::Start() {
    {
        std::lock_guard lock(mutex_);
        if (started_) {
            return;
        }
        started_ = true;
        stopped_ = false;
        if (!options_.logPath.empty()) {
            log_.open(options_.logPath, std::ios::out | std::ios::app);
            if (!log_) {
                throw std::runtime_error("cannot open the request log " + options_.logPath);
            }
        }
    }
    Render();
    certificate_ = std::make_unique<SelfSignedCertificate>();
    if (options_.leaseMs > 0) {
        {
            std::lock_guard lock(mutex_);
            // The lease begins counting at Start, not at the first control request.
            lastControl_ = std::chrono::steady_clock::now();
        }
        leaseWatch_ = std::thread([this] { WatchLease(); });
    }
    for (size_t i = 0; i < std::size(kAllEndpoints); ++i) {
        Endpoint endpoint = kAllEndpoints[i];
        {
            std::lock_guard lock(listenersMutex_);
            // Example: with portBase 8000 the third endpoint in kAllEndpoints gets 8002; with
            // portBase 0 each server takes any free port.
            ports_[endpoint] = options_.portBase == 0 ? 0 : options_.portBase + static_cast<int>(i);
        }
        // Bound even when it starts down, so that its address is known and stays the same.
        BringUp(endpoint);
        // An endpoint given Down before Start is bound first, then replaced at once by a hold, so
        // its address is fixed from the start.
        if (HasFault(endpoint, Fault::Down)) {
            TakeDown(endpoint, true);
        }
    }
}

// Acts once per Start. stopped_ is set and every waiter woken first, so hanging and slow handlers
// return and the server threads can be joined; then the lease watch is joined, each server is
// taken down without hold, releasing every port, and the log is closed.
void SatelliteSimulator::Impl::Stop() {
    {
        std::lock_guard lock(mutex_);
        if (!started_ || stopped_) {
            return;
        }
        stopped_ = true;
    }
    stopping_.notify_all();
    if (leaseWatch_.joinable()) {
        leaseWatch_.join();
    }
    for (Endpoint endpoint : kAllEndpoints) {
        TakeDown(endpoint, false);
    }
    std::lock_guard lock(mutex_);
    started_ = false;
    log_.close();
}

// Sleeps until lastControl_ plus the lease and looks again after each wake, since a control
// request moves lastControl_ and notifies. Example: leaseMs 5000 and the last control at 10 s: it
// wakes at 15 s and quits unless another control request came in between. Stop ends the loop
// through stopped_.
void SatelliteSimulator::Impl::WatchLease() {
    std::unique_lock lock(mutex_);
    const std::chrono::milliseconds lease(options_.leaseMs);
    while (!stopped_) {
        if (std::chrono::steady_clock::now() - lastControl_ >= lease) {
            // Released before onQuit, because an onQuit that takes mutex_ would otherwise
            // deadlock.
            lock.unlock();
            std::fprintf(stderr, "vexmora-satsim: no control request for %d ms\n",
                         options_.leaseMs);
            if (options_.onQuit) {
                options_.onQuit();
            }
            return;
        }
        stopping_.wait_until(lock, lastControl_ + lease);
    }
}

// Runs wholly under listenersMutex_, so a concurrent TakeDown or Port waits until the server is
// running. It builds an HTTPS server for Fy4aTile and Fy4bImage and HTTP for the rest, sets the
// routes, binds to the recorded port or any free one, starts the listen thread, waits until it
// runs, and only then drops the port hold.
void SatelliteSimulator::Impl::BringUp(Endpoint endpoint) {
    std::lock_guard lock(listenersMutex_);
    if (listeners_.count(endpoint)) {
        return;
    }
    std::unique_ptr<httplib::Server> server;
    if (endpoint == Endpoint::Fy4aTile || endpoint == Endpoint::Fy4bImage) {
        server =
            std::make_unique<httplib::SSLServer>(certificate_->certificate(), certificate_->key());
    } else {
        server = std::make_unique<httplib::Server>();
    }
    // A server that could not be set up, such as an HTTPS one without a usable certificate, throws
    // rather than binding.
    if (!server->is_valid()) {
        throw std::runtime_error(std::string("cannot set up the server ") + EndpointName(endpoint));
    }
    // Each server gets a pool of four worker threads, so four requests held by Hang take up every
    // worker of that server.
    server->new_task_queue = [] { return new httplib::ThreadPool(4); };
    // An idle kept-alive connection is closed after one second.
    server->set_keep_alive_timeout(1);
    if (endpoint == Endpoint::Fy4aTile || endpoint == Endpoint::Fy4bImage) {
        // The TLS handshake waits as long as this. The library's 5 s are too short for a client
        // whose first handshake loads its TLS library on a busy machine (Wine's, in the Windows
        // build's tests), which then fails as if the server had broken the connection.
        server->set_read_timeout(20, 0);
    }
    // Runs for every request before routing. Ordinary requests are recorded and go on to the
    // routes; control requests are never recorded. A non-POST control request on the site server
    // is answered here when Control knows it; an unknown one, or one on another server, falls
    // through to the routes.
    server->set_pre_routing_handler(
        [this, endpoint](const httplib::Request& request, httplib::Response& response) {
            if (IsControl(request)) {
                // A POST's body is read after this handler: the POST route takes those.
                return endpoint == Endpoint::Site && request.method != "POST" &&
                               Control(request, response)
                           ? httplib::Server::HandlerResponse::Handled
                           : httplib::Server::HandlerResponse::Unhandled;
            }
            Record(endpoint, request);
            return httplib::Server::HandlerResponse::Unhandled;
        });
    // Matches every GET path, so each endpoint's ordinary answers all come from Handle.
    server->Get(".*",
                [this, endpoint](const httplib::Request& request, httplib::Response& response) {
                    Handle(endpoint, request, response);
                });
    // Control requests that carry a body (answers to serve); the pre-routing handler above
    // runs before a body is read.
    server->Post("/satsim/.*",
                 [this, endpoint](const httplib::Request& request, httplib::Response& response) {
                     // A POST control request to any server but the site server, or one that
                     // Control does not know, gets the 404 page.
                     if (endpoint != Endpoint::Site || !Control(request, response)) {
                         response.status = 404;
                         response.set_content(kNotFoundPage, "text/html; charset=iso-8859-1");
                     }
                 });
    // A reference into ports_, so the port that bind_to_any_port chose is stored for the next
    // BringUp of this endpoint; on failure it is reset to 0, so a retry again takes any free port.
    int& port = ports_[endpoint];
    if (port == 0) {
        port = server->bind_to_any_port(options_.host);
        if (port <= 0) {
            port = 0;
            throw std::runtime_error(std::string("cannot bind ") + EndpointName(endpoint));
        }
    } else if (!server->bind_to_port(options_.host, port)) {
        throw std::runtime_error(std::string("cannot bind ") + EndpointName(endpoint) + " to " +
                                 options_.host + ":" + std::to_string(port));
    }
    auto listener = std::make_unique<Listener>();
    // The raw pointer stays valid after the unique_ptr moves into the listener, since the server
    // object itself does not move.
    httplib::Server* raw = server.get();
    listener->server = std::move(server);
    listener->thread = std::thread([raw] { raw->listen_after_bind(); });
    // stop() only takes effect once the loop runs; wait for it so a quick Stop cannot hang.
    while (!raw->is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The hold goes only now, when the new server already owns the port.
    listeners_[endpoint] = std::move(listener);
    holds_.erase(endpoint);
}

// Detaches the listener under listenersMutex_ and, with hold, binds a PortHold before the server
// stops; stop and the join run outside the lock, so other calls are not blocked while the listen
// thread winds down.
void SatelliteSimulator::Impl::TakeDown(Endpoint endpoint, bool hold) {
    std::unique_ptr<Listener> listener;
    {
        std::lock_guard lock(listenersMutex_);
        // Without hold, the hold is dropped even when no server runs, so Stop releases the port of
        // an endpoint that was down.
        if (!hold) {
            holds_.erase(endpoint);
        }
        auto it = listeners_.find(endpoint);
        if (it == listeners_.end()) {
            // Already down: nothing to stop, and with hold the existing hold stays in place.
            return;
        }
        listener = std::move(it->second);
        listeners_.erase(it);
        if (hold) {
            // Bound before the server lets go, so that the port is never free in between.
            holds_[endpoint] = std::make_unique<PortHold>(options_.host, ports_[endpoint]);
        }
    }
    listener->server->stop();
    listener->thread.join();
}

std::string SatelliteSimulator::Impl::Address(Endpoint endpoint) {
    std::string scheme =
        endpoint == Endpoint::Fy4aTile || endpoint == Endpoint::Fy4bImage ? "https://" : "http://";
    return scheme + options_.host + ":" + std::to_string(Port(endpoint));
}

// Before Start this gives the fixed port from portBase or 0; after Start it gives the port in
// ports_, including one chosen by bind_to_any_port.
int SatelliteSimulator::Impl::Port(Endpoint endpoint) {
    std::lock_guard lock(listenersMutex_);
    auto it = ports_.find(endpoint);
    if (it != ports_.end()) {
        return it->second;
    }
    // Not started: the fixed port it will take, or 0.
    size_t index = static_cast<size_t>(endpoint);
    // Example: portBase 9000 and an endpoint whose value is 2 give 9002.
    return options_.portBase == 0 ? 0 : options_.portBase + static_cast<int>(index);
}

// Each address is read under listenersMutex_ through Port; the site server's address carries the
// three paths that ServeSite answers.
std::vector<std::pair<std::string, std::string>> SatelliteSimulator::Impl::Variables() {
    std::string site = Address(Endpoint::Site);
    return {
        {"VEXMORA_FY4B_IMAGE_SERVER", Address(Endpoint::Fy4bImage)},
        {"VEXMORA_FY4A_IMAGE_SERVER", Address(Endpoint::Fy4aImage)},
        {"VEXMORA_FY4A_QUERY_SERVER", Address(Endpoint::Fy4aQuery)},
        {"VEXMORA_FY4A_TILE_SERVER", Address(Endpoint::Fy4aTile)},
        {"VEXMORA_HIMAWARI_SERVER", Address(Endpoint::Himawari)},
        {"VEXMORA_FY4A_SITE", site + "/fy4a"},
        {"VEXMORA_HIMAWARI_SITE", site + "/himawari"},
        {"VEXMORA_UPDATE_PAGE", site + "/update.html"},
    };
}

// Changes the set under mutex_ and wakes every waiter; for Down on a running simulator it also
// swaps the server, taking it down with the port held when on and bringing it up on the same port
// when off. Before Start or after Stop only the set changes, and Start applies Down later. BringUp
// may throw here.
void SatelliteSimulator::Impl::SetFault(Endpoint endpoint, Fault fault, bool on) {
    bool running;
    {
        std::lock_guard lock(mutex_);
        if (on) {
            faults_[endpoint].insert(fault);
        } else {
            faults_[endpoint].erase(fault);
        }
        // Read under the same lock as the change, so the swap matches the state at that moment.
        running = started_ && !stopped_;
    }
    stopping_.notify_all(); // a hanging request looks again whether it still hangs
    if (fault == Fault::Down && running) {
        if (on) {
            TakeDown(endpoint, true);
        } else {
            BringUp(endpoint);
        }
    }
}

// Locks the mutable mutex_ from a const method; find is used rather than operator[], so no empty
// set is added.
bool SatelliteSimulator::Impl::HasFault(Endpoint endpoint, Fault fault) const {
    std::lock_guard lock(mutex_);
    auto it = faults_.find(endpoint);
    return it != faults_.end() && it->second.count(fault) > 0;
}

// Brings every down server back up on its port first, then empties every fault and wakes hanging
// handlers.
void SatelliteSimulator::Impl::ClearFaults() {
    for (Endpoint endpoint : kAllEndpoints) {
        SetFault(endpoint, Fault::Down, false);
    }
    {
        std::lock_guard lock(mutex_);
        faults_.clear();
    }
    stopping_.notify_all();
}

void SatelliteSimulator::Impl::SetBadTile(int tile) {
    std::lock_guard lock(mutex_);
    // Example: 0 becomes 1 and 7 becomes 4.
    badTile_ = std::clamp(tile, 1, 4);
}

void SatelliteSimulator::Impl::SetSlowDelay(std::chrono::milliseconds delay) {
    std::lock_guard lock(mutex_);
    // No range check here; the control channel alone limits the delay to 0..3600000 ms.
    slowDelay_ = delay;
}

void SatelliteSimulator::Impl::SetQueryAnswer(const std::string& body) {
    std::lock_guard lock(mutex_);
    queryAnswer_ = body;
}

void SatelliteSimulator::Impl::SetHimawariIndex(const std::string& body) {
    std::lock_guard lock(mutex_);
    himawariIndex_ = body;
}

void SatelliteSimulator::Impl::SetUpdatePage(const std::string& version, const std::string& notice,
                                             const std::string& link) {
    std::lock_guard lock(mutex_);
    updateVersion_ = version;
    updateNotice_ = notice;
    updateLink_ = link;
}

void SatelliteSimulator::Impl::SetAnswer(Endpoint endpoint, const std::string& path,
                                         const std::string& body, int status,
                                         const std::string& contentType) {
    std::lock_guard lock(mutex_);
    fixedAnswers_[{endpoint, path}] = FixedAnswer{body, status, contentType};
}

// Returns to generated answers and the default FengYun-4B list and picture; faults, the bad tile,
// the slow delay and the update page stay as they are.
void SatelliteSimulator::Impl::ResetAnswers() {
    std::lock_guard lock(mutex_);
    fixedAnswers_.clear();
    queryAnswer_.clear();
    himawariIndex_.clear();
    fy4bList_ = Fy4bList::Absolute;
    fy4bPictureKind_ = Fy4bPicture::Small;
}

void SatelliteSimulator::Impl::SetFy4bList(Fy4bList list) {
    std::lock_guard lock(mutex_);
    fy4bList_ = list;
}

// The large picture is encoded once, the first time Large is chosen, without holding mutex_, so
// handlers are not blocked while it encodes. If two callers race, the second finds one already
// stored and drops its own. The kind is set last; a handler that sees Large without a picture
// serves the small one.
void SatelliteSimulator::Impl::SetFy4bPicture(Fy4bPicture picture) {
    bool render;
    {
        std::lock_guard lock(mutex_);
        render = picture == Fy4bPicture::Large && !fy4bLargePicture_;
    }
    if (render) {
        auto large = std::make_shared<const std::string>(EncodeLargeFengYun4bJpeg(10992));
        std::lock_guard lock(mutex_);
        if (!fy4bLargePicture_) {
            fy4bLargePicture_ = std::move(large);
        }
    }
    std::lock_guard lock(mutex_);
    fy4bPictureKind_ = picture;
}

// The name carries the start and end of a 15-minute slot, end = start + 899 s; a slot starting at
// 10:15:00 gives 101500 and 102959 as the time parts after the two dates.
std::string SatelliteSimulator::Impl::Fy4bPicturePath(std::time_t start) const {
    return std::string(kFy4bPictureFolder) + "FY4B-_AGRI--_N_DISK_1050E_L2-_GCLR_MULT_NOM_" +
           Format(start, "%Y%m%d%H%M%S") + "_" + Format(start + 15 * 60 - 1, "%Y%m%d%H%M%S") +
           "_1000M_V0001.JPG";
}

// Port is read before mutex_ is taken, so the two locks are not held together here.
std::string SatelliteSimulator::Impl::Fy4bListBody() {
    const std::string port = std::to_string(Port(Endpoint::Fy4bImage));
    std::lock_guard lock(mutex_);
    return GeneratedFy4bList(fy4bList_, port);
}

// Example: latest slot 10:15 gives the picture for 10:15, or for 10:00 when the list kind is
// BadTime.
std::string SatelliteSimulator::Impl::Fy4bNewestPicturePath() const {
    std::time_t latest = Fy4aLatest(Now());
    Fy4bList list;
    {
        std::lock_guard lock(mutex_);
        list = fy4bList_;
    }
    // With a bad time on the newest entry, the newest readable one is a slot older.
    return Fy4bPicturePath(list == Fy4bList::BadTime ? latest - 15 * 60 : latest);
}

// Twelve entries newest first, 15 minutes apart, from the latest FengYun-4A slot, four hours older
// for Stale and none for Empty. The list kind chooses the URL form: protocol-relative, path only,
// the newest entry on localhost, or by default absolute https on the configured host. BadTime
// writes only the newest entry's time in another format, and Shuffled rotates the entries.
std::string SatelliteSimulator::Impl::GeneratedFy4bList(Fy4bList list,
                                                        const std::string& port) const {
    std::time_t latest = Fy4aLatest(Now());
    if (list == Fy4bList::Stale) {
        latest -= 4 * 3600;
    }
    std::vector<std::string> entries;
    constexpr int kEntries = 12;
    for (int i = 0; i < kEntries && list != Fy4bList::Empty; ++i) {
        std::time_t start = latest - i * 15 * 60;
        std::string path = Fy4bPicturePath(start);
        std::string url;
        switch (list) {
        case Fy4bList::ProtocolRelative:
            url = "//" + options_.host + ":" + port + path;
            break;
        case Fy4bList::Relative:
            url = path;
            break;
        case Fy4bList::OtherHost:
            // Only the newest entry names localhost instead of options_.host, keeping the same
            // port and path.
            url = (i == 0 ? "https://localhost:" : "https://" + options_.host + ":") + port + path;
            break;
        default:
            url = "https://" + options_.host + ":" + port + path;
            break;
        }
        std::string time = Format(start, "%Y-%m-%d %H:%M (UTC)");
        if (list == Fy4bList::BadTime && i == 0) {
            time = Format(start, "%Y-%m-%dT%H:%M:%SZ");
        }
        entries.push_back("  <image desc=\"FY4B AGRI IMG DISK GCLR NOM\" time=\"" + time +
                          "\"\n         url=\"" + url + "\"/>\n");
    }
    if (list == Fy4bList::Shuffled) {
        // Example: with twelve entries the rotation by six puts entries 6..11 first, so the list
        // opens with a picture 90 minutes older than the newest, and the newest follows in the
        // middle.
        std::rotate(entries.begin(), entries.begin() + entries.size() / 2, entries.end());
    }
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<imagelist name=\"SIM FY4B DISK GCLR\" tag=\"sim\">\n";
    for (const std::string& entry : entries) {
        out += entry;
    }
    return out + "</imagelist>\n";
}

// Answers the thumbnail, the list and any picture name matching the pattern, whatever its 14-digit
// times, whether listed or not; everything else gets 404. GarbageImage spoils the thumbnail and
// pictures but never the list.
void SatelliteSimulator::Impl::ServeFy4bImage(const httplib::Request& request,
                                              httplib::Response& response,
                                              const std::set<Fault>& faults) {
    static const std::regex picture(
        "/CLOUDIMAGE/FY4B/AGRI/GCLR/DISK/FY4B-_AGRI--_N_DISK_1050E_L2-_GCLR_MULT_NOM_[0-9]{14}_"
        "[0-9]{14}_1000M_V0001\\.JPG");
    bool garbage = faults.count(Fault::GarbageImage) > 0;
    if (request.path == SatelliteSimulator::Fy4bThumbnailPath()) {
        response.set_content(garbage ? GarbageJpeg() : fy4bThumbnail_, "image/jpeg");
    } else if (request.path == SatelliteSimulator::Fy4bListPath()) {
        // Generated on every request, so the list follows the time, the list kind and the server's
        // current port.
        response.set_content(Fy4bListBody(), "text/xml");
    } else if (std::regex_match(request.path, picture)) {
        std::shared_ptr<const std::string> large;
        Fy4bPicture kind;
        {
            std::lock_guard lock(mutex_);
            kind = fy4bPictureKind_;
            // The copied shared_ptr keeps the large picture alive after the lock is released.
            large = fy4bLargePicture_;
        }
        if (garbage) {
            response.set_content(GarbageJpeg(), "image/jpeg");
        } else if (kind == Fy4bPicture::Large && large) {
            // Sent from the shared copy, so that a 16 MB answer is not copied per request.
            response.set_content_provider(
                large->size(), "image/jpeg",
                [large](size_t offset, size_t length, httplib::DataSink& sink) {
                    // Writes up to length bytes from offset, never past the end; the lambda's own
                    // shared_ptr copy keeps the bytes alive while the response streams.
                    return sink.write(large->data() + offset,
                                      std::min(length, large->size() - offset));
                });
        } else {
            response.set_content(kind == Fy4bPicture::Cut ? fy4bCutPicture_ : fy4bPicture_,
                                 "image/jpeg");
        }
    } else {
        response.status = 404;
        response.set_content(kNotFoundPage, "text/html; charset=iso-8859-1");
    }
}

// Example: latest slot 10:15:00 gives "101500" from Fy4aLatestTime and the slot's day as eight
// digits here.
std::string SatelliteSimulator::Impl::Fy4aLatestDate() const {
    return Format(Fy4aLatest(Now()), "%Y%m%d");
}

std::string SatelliteSimulator::Impl::Fy4aLatestTime() const {
    return Format(Fy4aLatest(Now()), "%H%M%S");
}

std::string SatelliteSimulator::Impl::HimawariLatestDate() const {
    return Format(HimawariLatest(Now()), "%Y-%m-%d %H:%M:%S");
}

std::vector<RecordedRequest> SatelliteSimulator::Impl::Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

// Filters a copy that Requests took under the lock, moving the matching records out, so mutex_ is
// not held while filtering.
std::vector<RecordedRequest> SatelliteSimulator::Impl::Requests(Endpoint endpoint) const {
    std::vector<RecordedRequest> out;
    for (RecordedRequest& request : Requests()) {
        if (request.endpoint == EndpointName(endpoint)) {
            out.push_back(std::move(request));
        }
    }
    return out;
}

void SatelliteSimulator::Impl::ClearRequests() {
    std::lock_guard lock(mutex_);
    requests_.clear();
}

// The record is built outside the lock; logging and appending both happen under mutex_, so log
// lines and the list keep the same order. The library's pseudo headers are left out of both.
void SatelliteSimulator::Impl::Record(Endpoint endpoint, const httplib::Request& request) {
    RecordedRequest record;
    record.endpoint = EndpointName(endpoint);
    record.method = request.method;
    record.target = request.target;
    record.received = std::chrono::system_clock::now();
    for (const auto& [name, value] : request.headers) {
        // The library adds the peer's and its own address as pseudo headers.
        if (name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" ||
            name == "LOCAL_PORT") {
            continue;
        }
        record.headers.emplace_back(name, value);
    }
    std::lock_guard lock(mutex_);
    if (log_.is_open()) {
        log_ << RequestJson(record) << "\n" << std::flush;
    }
    requests_.push_back(std::move(record));
}

// Returns after the delay or at Stop; the predicate ignores notifications from control requests
// and fault changes, and the end is fixed when the wait begins, so a new delay affects only later
// requests.
void SatelliteSimulator::Impl::WaitSlow() {
    std::unique_lock lock(mutex_);
    stopping_.wait_for(lock, slowDelay_, [this] { return stopped_; });
}

// Waits without a time limit until Hang is switched off for this endpoint or the simulator stops;
// every SetFault, clear and Stop notifies.
void SatelliteSimulator::Impl::WaitWhileHanging(Endpoint endpoint) {
    std::unique_lock lock(mutex_);
    stopping_.wait(lock,
                   [this, endpoint] { return stopped_ || !faults_[endpoint].count(Fault::Hang); });
}

// Order of precedence: Hang, then Slow, then Forbidden, NotFound, a fixed answer, EmptyBody,
// ErrorPage, and last the endpoint's own content, where GarbageImage and BadTile act.
void SatelliteSimulator::Impl::Handle(Endpoint endpoint, const httplib::Request& request,
                                      httplib::Response& response) {
    std::set<Fault> faults;
    std::optional<FixedAnswer> fixed;
    {
        std::lock_guard lock(mutex_);
        // A copy, so faults changed during the waits below do not alter this request's later
        // checks; a request released from Hang still has the faults it found on arrival.
        faults = faults_[endpoint];
        // Looked up by path alone, so a fixed answer matches whatever query string the request
        // carries.
        auto it = fixedAnswers_.find({endpoint, request.path});
        if (it != fixedAnswers_.end()) {
            fixed = it->second;
        }
    }
    // Hang comes before Slow, so a request with both waits for the release and then the delay.
    if (faults.count(Fault::Hang)) {
        WaitWhileHanging(endpoint);
    }
    if (faults.count(Fault::Slow)) {
        WaitSlow();
    }
    if (faults.count(Fault::Forbidden)) {
        response.status = 403;
        response.set_content(kForbiddenPage, "text/html; charset=iso-8859-1");
        return;
    }
    if (faults.count(Fault::NotFound)) {
        response.status = 404;
        response.set_content(kNotFoundPage, "text/html; charset=iso-8859-1");
        return;
    }
    if (fixed) {
        response.status = fixed->status;
        response.set_content(fixed->body, fixed->contentType.c_str());
        return;
    }
    if (faults.count(Fault::EmptyBody)) {
        response.status = 200;
        response.set_content("", "application/octet-stream");
        return;
    }
    if (faults.count(Fault::ErrorPage)) {
        response.status = 500;
        response.set_content(kServerErrorPage, "text/html; charset=iso-8859-1");
        return;
    }
    switch (endpoint) {
    case Endpoint::Fy4aImage:
        return ServeFy4aImage(request, response, faults);
    case Endpoint::Fy4aQuery:
        return ServeFy4aQuery(request, response, faults);
    case Endpoint::Fy4aTile:
        return ServeFy4aTile(request, response, faults);
    case Endpoint::Himawari:
        return ServeHimawari(request, response, faults, "/himawari8");
    case Endpoint::HimawariMirror:
        return ServeHimawari(request, response, faults, "");
    case Endpoint::Site:
        return ServeSite(request, response, faults);
    case Endpoint::Fy4bImage:
        return ServeFy4bImage(request, response, faults);
    }
}

namespace {

// The shared 404 answer for every Serve method.
void NotFound(httplib::Response& response) {
    response.status = 404;
    response.set_content(kNotFoundPage, "text/html; charset=iso-8859-1");
}

} // namespace

// Only the one thumbnail path; GarbageImage swaps in a garbage JPEG.
void SatelliteSimulator::Impl::ServeFy4aImage(const httplib::Request& request,
                                              httplib::Response& response,
                                              const std::set<Fault>& faults) {
    if (request.path != kFy4aThumbnailPath) {
        return NotFound(response);
    }
    response.set_content(faults.count(Fault::GarbageImage) ? GarbageJpeg() : fy4aThumbnail_,
                         "image/jpeg");
}

// Twelve entries oldest first, ending at the latest slot, with a comma after each but the last.
// Example: latest 10:15 gives a first entry at 10:15 - 11 * 15 min = 07:30. filePath nests the
// name under year, month and day folders.
std::string SatelliteSimulator::Impl::GeneratedQueryAnswer() const {
    std::time_t latest = Fy4aLatest(Now());
    std::string out = "{\"status\":200,\"message\":\"成功\",\"ds\":[";
    constexpr int kEntries = 12;
    for (int i = kEntries - 1; i >= 0; --i) {
        std::time_t start = latest - i * 15 * 60;
        std::time_t end = start + 15 * 60 - 1;
        std::string fileName = std::string("FY4A-_AGRI--_N_DISK_1047E_L1C_MTCC_MULT_NOM_") +
                               Format(start, "%Y%m%d%H%M%S") + "_" + Format(end, "%Y%m%d%H%M%S") +
                               "_4000M_V0001.JPG";
        out += "{\"dataDate\":\"" + Format(start, "%Y%m%d") + "\",\"dataTime\":\"" +
               Format(start, "%H%M%S") + "\",\"fileName\":\"" + fileName +
               "\",\"filePath\":\"/FY4A/AGRI/L1C/MTCC/" + Format(start, "%Y/%m/%d/") + fileName +
               "\",\"satellite\":\"FY4A\",\"instrument\":\"AGRI\"}";
        if (i > 0) {
            out += ",";
        }
    }
    out += "],\"count\":" + std::to_string(kEntries) + "}";
    return out;
}

// MissingMarkers answers an empty list with status 200 whatever the dataCode; a wrong or missing
// dataCode gets status 400 inside the JSON while the HTTP status stays 200. A body set by
// SetQueryAnswer replaces the generated list.
void SatelliteSimulator::Impl::ServeFy4aQuery(const httplib::Request& request,
                                              httplib::Response& response,
                                              const std::set<Fault>& faults) {
    if (request.path != kFy4aQueryPath) {
        return NotFound(response);
    }
    std::string body;
    if (faults.count(Fault::MissingMarkers)) {
        body = "{\"status\":200,\"message\":\"成功\",\"ds\":[],\"count\":0}";
    } else if (request.get_param_value("dataCode") != kFy4aDataCode) {
        body = "{\"status\":400,\"message\":\"参数错误：dataCode\",\"ds\":[],\"count\":0}";
    } else {
        std::lock_guard lock(mutex_);
        body = queryAnswer_.empty() ? GeneratedQueryAnswer() : queryAnswer_;
    }
    response.set_content(body, "application/json;charset=UTF-8");
}

// The tile comes from BBOX matching one of the four boxes exactly, so "0,0,5500,5500" is tile 2.
// REQUEST, PRODUCT, an 8-digit DATE, a 4-digit TIME and an ENDTIME equal to TIME must all hold;
// regex_match tests the whole value. Anything else gets the black tile with status 200.
void SatelliteSimulator::Impl::ServeFy4aTile(const httplib::Request& request,
                                             httplib::Response& response,
                                             const std::set<Fault>& faults) {
    if (request.path != kFy4aTilePath) {
        return NotFound(response);
    }
    static const std::regex date("[0-9]{8}");
    static const std::regex time("[0-9]{4}");
    int tile = 0;
    std::string box = request.get_param_value("BBOX");
    for (int i = 0; i < 4; ++i) {
        if (box == kFy4aBoxes[i]) {
            tile = i + 1;
        }
    }
    std::string timeValue = request.get_param_value("TIME");
    bool known = tile != 0 && request.get_param_value("REQUEST") == "GetMap" &&
                 request.get_param_value("PRODUCT") == kFy4aDataCode &&
                 std::regex_match(request.get_param_value("DATE"), date) &&
                 std::regex_match(timeValue, time) &&
                 request.get_param_value("ENDTIME") == timeValue;
    if (!known) {
        // NOTILE=BLACK: the map server answers a request it cannot place with a black tile.
        response.set_content(blackTile_, "image/jpeg");
        return;
    }
    int badTile;
    {
        std::lock_guard lock(mutex_);
        badTile = badTile_;
    }
    // BadTile spoils only the chosen tile; GarbageImage spoils every tile.
    bool garbage =
        faults.count(Fault::GarbageImage) || (faults.count(Fault::BadTile) && tile == badTile);
    response.set_content(garbage ? GarbageJpeg() : fy4aTiles_[tile - 1], "image/jpeg");
}

// Example: latest slot 10:20 gives a date ending "10:20:00" and a file name whose time part is
// 1020.
std::string SatelliteSimulator::Impl::GeneratedHimawariIndex() const {
    std::time_t latest = HimawariLatest(Now());
    return "{\"date\":\"" + Format(latest, "%Y-%m-%d %H:%M:%S") + "\",\"file\":\"PI_H08_" +
           Format(latest, "%Y%m%d_%H%M") + "_TRC_FLDK_R10_PGPFD.png\"}";
}

// The request path must begin with root, which is then cut off; with an empty root every path
// passes. The index, the thumbnail and the four tiles are then matched on the rest, and anything
// else gets 404.
void SatelliteSimulator::Impl::ServeHimawari(const httplib::Request& request,
                                             httplib::Response& response,
                                             const std::set<Fault>& faults,
                                             const std::string& root) {
    static const std::regex thumbnail(
        "/img/D531106/thumbnail/550/[0-9]{4}/[0-9]{2}/[0-9]{2}/[0-9]{6}_0_0\\.png");
    static const std::regex tilePath(
        "/img/D531106/2d/550/[0-9]{4}/[0-9]{2}/[0-9]{2}/[0-9]{6}_([01])_([01])\\.png");
    if (request.path.compare(0, root.size(), root) != 0) {
        return NotFound(response);
    }
    const std::string path = request.path.substr(root.size());
    std::smatch match;
    if (path == kHimawariIndexPath) {
        std::string body;
        if (faults.count(Fault::MissingMarkers)) {
            body = "{\"date\":null,\"file\":null}";
        } else {
            std::lock_guard lock(mutex_);
            body = himawariIndex_.empty() ? GeneratedHimawariIndex() : himawariIndex_;
        }
        response.set_content(body, "application/json");
    } else if (std::regex_match(path, thumbnail)) {
        // The thumbnail pattern accepts only the _0_0 position, with any digits for date and time.
        response.set_content(faults.count(Fault::GarbageImage) ? GarbagePng() : himawariThumbnail_,
                             "image/png");
    } else if (std::regex_match(path, match, tilePath)) {
        // The first captured digit adds 1 and the second adds 2, so "_1_0" is tile 2, "_0_1" tile
        // 3 and "_1_1" tile 4.
        int tile = 1 + (match[1] == "1" ? 1 : 0) + (match[2] == "1" ? 2 : 0);
        int badTile;
        {
            std::lock_guard lock(mutex_);
            badTile = badTile_;
        }
        bool garbage =
            faults.count(Fault::GarbageImage) || (faults.count(Fault::BadTile) && tile == badTile);
        response.set_content(garbage ? GarbagePng() : himawariTiles_[tile - 1], "image/png");
    } else {
        NotFound(response);
    }
}

// Reads the three update fields, so the caller holds mutex_; ServeSite does. Each value goes
// inside full-width parentheses.
std::string SatelliteSimulator::Impl::UpdatePage() const {
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Vexmora "
           "更新</title></head>\n<body>\n<p>最新版本：（" +
           updateVersion_ + "）</p>\n<p>公告：（" + updateNotice_ + "）</p>\n<p>看看：（" +
           updateLink_ + "）</p>\n</body></html>\n";
}

// Answers the update page and two placeholder pages; any other path gets 404. MissingMarkers
// replaces the update page with one whose markers use ASCII parentheses and a fixed version 2.9.
void SatelliteSimulator::Impl::ServeSite(const httplib::Request& request,
                                         httplib::Response& response,
                                         const std::set<Fault>& faults) {
    if (request.path == "/update.html") {
        std::string page;
        if (faults.count(Fault::MissingMarkers)) {
            page = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"></head><body><p>"
                   "最新版本: (2.9) 公告: (markers written with ASCII signs)</p></body></html>\n";
        } else {
            std::lock_guard lock(mutex_);
            page = UpdatePage();
        }
        response.set_content(page, "text/html; charset=utf-8");
    } else if (request.path == "/fy4a" || request.path == "/himawari") {
        std::string name = request.path == "/fy4a" ? "FengYun-4A" : "Himawari-8";
        response.set_content("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + name +
                                 " (simulated)</title></head><body><h1>" + name +
                                 "</h1><p>This page stands in for the satellite operator's web "
                                 "site.</p></body></html>\n",
                             "text/html; charset=utf-8");
    } else {
        NotFound(response);
    }
}

// Names used by /satsim/picture; the result points into Impl and stays valid until the next
// Render. The black tile and the cut and large FengYun-4B pictures have no name, and an unknown
// name gives nullptr.
const std::string* SatelliteSimulator::Impl::Picture(const std::string& name) const {
    if (name == "fy4a-thumbnail") {
        return &fy4aThumbnail_;
    }
    if (name == "himawari-thumbnail") {
        return &himawariThumbnail_;
    }
    if (name == "fy4b-thumbnail") {
        return &fy4bThumbnail_;
    }
    if (name == "fy4b-small") {
        return &fy4bPicture_;
    }
    for (int tile = 1; tile <= 4; ++tile) {
        if (name == "fy4a-tile-" + std::to_string(tile)) {
            return &fy4aTiles_[tile - 1];
        }
        if (name == "himawari-tile-" + std::to_string(tile)) {
            return &himawariTiles_[tile - 1];
        }
    }
    return nullptr;
}

namespace {

// The whole text must be a number within low..high; out is left untouched on failure. stoi throws
// on empty or non-numeric text and on overflow, and "12x" fails through used. Leading whitespace
// is accepted: " 3" in 1..4 gives 3.
bool ParseNumber(const std::string& text, int low, int high, int& out) {
    try {
        size_t used = 0;
        int value = std::stoi(text, &used);
        if (used != text.size() || value < low || value > high) {
            return false;
        }
        out = value;
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

// The control channel, on the site server only: a script or a test in another process switches
// failure modes and answers of the running simulator, and reads what it saw and served.
//   GET  /satsim/fault?endpoint=E&fault=F&on=1|0, /satsim/has-fault?endpoint=E&fault=F,
//        /satsim/clear (faults and requests), /satsim/clear-faults, /satsim/clear-requests,
//        /satsim/bad-tile?tile=N, /satsim/slow?ms=N, /satsim/reset-answers,
//        /satsim/update-page?version=V&notice=N&link=L, /satsim/fy4b-list?list=L,
//        /satsim/fy4b-picture?picture=P, /satsim/fy4b-list-body, /satsim/fy4b-newest-path,
//        /satsim/latest (FengYun-4A date and time, Himawari-8 date, one a line),
//        /satsim/ports ("endpoint port" lines), /satsim/picture?name=N (the bytes served),
//        /satsim/requests (one "endpoint method target" line each; format=json: one JSON line
//        each), /satsim/alive (keeps a lease), /satsim/quit
//   POST /satsim/query-answer, /satsim/himawari-index (the body is the answer),
//        /satsim/answer?endpoint=E&path=P&status=N&type=T (the body is the answer)
bool SatelliteSimulator::Impl::Control(const httplib::Request& request,
                                       httplib::Response& response) {
    // Any exception from a command, such as BringUp's bind failure, becomes a 500 answer carrying
    // its message and counts as handled.
    try {
        return Command(request, response);
    } catch (const std::exception& error) {
        // The driver learns why (a port that cannot be bound again, say).
        response.status = 500;
        response.set_content(std::string(error.what()) + "\n", "text/plain");
        return true;
    }
}

// Every control request renews the lease, even one with an unknown path. Returns false for an
// unknown path, which then falls through to the routes, where a GET reaches ServeSite and gets
// 404.
bool SatelliteSimulator::Impl::Command(const httplib::Request& request,
                                       httplib::Response& response) {
    {
        std::lock_guard lock(mutex_);
        lastControl_ = std::chrono::steady_clock::now();
    }
    stopping_.notify_all(); // the lease watch looks at its new end
    const std::string& path = request.path;
    auto param = [&request](const char* name) { return request.get_param_value(name); };
    auto ok = [&response](const std::string& body = "ok\n") {
        response.set_content(body, "text/plain");
        return true;
    };
    auto bad = [&response](const std::string& why) {
        response.status = 400;
        response.set_content(why + "\n", "text/plain");
        return true;
    };
    // Only these three paths take a POST; the body is the answer, stored byte for byte.
    if (request.method == "POST") {
        if (path == "/satsim/query-answer") {
            SetQueryAnswer(request.body);
            return ok();
        }
        if (path == "/satsim/himawari-index") {
            SetHimawariIndex(request.body);
            return ok();
        }
        if (path == "/satsim/answer") {
            Endpoint endpoint;
            int status = 200;
            // status is optional and defaults to 200; given, it must lie in 100..599. type
            // defaults to application/octet-stream.
            if (!ParseEndpoint(param("endpoint"), endpoint) ||
                (request.has_param("status") && !ParseNumber(param("status"), 100, 599, status))) {
                return bad("unknown endpoint or bad status");
            }
            SetAnswer(endpoint, param("path"), request.body, status,
                      request.has_param("type") ? param("type") : "application/octet-stream");
            return ok();
        }
        return false;
    }
    if (path == "/satsim/fault" || path == "/satsim/has-fault") {
        Endpoint endpoint;
        Fault fault;
        if (!ParseEndpoint(param("endpoint"), endpoint) || !ParseFault(param("fault"), fault)) {
            return bad("unknown endpoint or fault");
        }
        if (path == "/satsim/has-fault") {
            return ok(HasFault(endpoint, fault) ? "1\n" : "0\n");
        }
        // Rejected before SetFault, so the fault set is left unchanged.
        if (endpoint == Endpoint::Site && fault == Fault::Down) {
            // Bringing the site server down from its own handler cannot work.
            return bad("the site server cannot be taken down");
        }
        // Any value of on other than "0", including none at all, switches the fault on.
        SetFault(endpoint, fault, param("on") != "0");
        return ok();
    }
    if (path == "/satsim/clear" || path == "/satsim/clear-faults") {
        // Unlike ClearFaults, the site server is left out when bringing servers back up.
        for (Endpoint endpoint : kAllEndpoints) {
            if (endpoint != Endpoint::Site) {
                SetFault(endpoint, Fault::Down, false);
            }
        }
        {
            std::lock_guard lock(mutex_);
            faults_.clear();
        }
        stopping_.notify_all();
        if (path == "/satsim/clear") {
            ClearRequests();
        }
        return ok();
    }
    if (path == "/satsim/clear-requests") {
        ClearRequests();
        return ok();
    }
    if (path == "/satsim/bad-tile") {
        int tile = 0;
        if (!ParseNumber(param("tile"), 1, 4, tile)) {
            return bad("tile must be 1..4");
        }
        SetBadTile(tile);
        return ok();
    }
    if (path == "/satsim/slow") {
        int ms = 0;
        // From zero up to one hour.
        if (!ParseNumber(param("ms"), 0, 3'600'000, ms)) {
            return bad("ms must be 0..3600000");
        }
        SetSlowDelay(std::chrono::milliseconds(ms));
        return ok();
    }
    if (path == "/satsim/reset-answers") {
        ResetAnswers();
        return ok();
    }
    if (path == "/satsim/update-page") {
        SetUpdatePage(param("version"), param("notice"), param("link"));
        return ok();
    }
    if (path == "/satsim/fy4b-list") {
        Fy4bList list;
        if (!ParseFy4bList(param("list"), list)) {
            return bad("unknown list");
        }
        SetFy4bList(list);
        return ok();
    }
    if (path == "/satsim/fy4b-picture") {
        Fy4bPicture picture;
        if (!ParseFy4bPicture(param("picture"), picture)) {
            return bad("unknown picture");
        }
        SetFy4bPicture(picture);
        return ok();
    }
    if (path == "/satsim/fy4b-list-body") {
        return ok(Fy4bListBody());
    }
    if (path == "/satsim/fy4b-newest-path") {
        return ok(Fy4bNewestPicturePath() + "\n");
    }
    if (path == "/satsim/latest") {
        // Three lines: the FengYun-4A date, its time, then the Himawari-8 date and time.
        return ok(Fy4aLatestDate() + "\n" + Fy4aLatestTime() + "\n" + HimawariLatestDate() + "\n");
    }
    if (path == "/satsim/ports") {
        std::string out;
        for (Endpoint endpoint : kAllEndpoints) {
            out +=
                std::string(EndpointName(endpoint)) + " " + std::to_string(Port(endpoint)) + "\n";
        }
        return ok(out);
    }
    // The stored bytes exactly, untouched by the GarbageImage or BadTile faults.
    if (path == "/satsim/picture") {
        const std::string* picture = Picture(param("name"));
        if (!picture) {
            return bad("unknown picture");
        }
        response.set_content(*picture, "application/octet-stream");
        return true;
    }
    if (path == "/satsim/requests") {
        // Only the exact value "json" selects JSON lines; anything else gives the "endpoint method
        // target" lines.
        bool json = param("format") == "json";
        std::string out;
        for (const RecordedRequest& r : Requests()) {
            out +=
                json ? RequestJson(r) + "\n" : r.endpoint + " " + r.method + " " + r.target + "\n";
        }
        return ok(out);
    }
    if (path == "/satsim/alive") {
        return ok();
    }
    if (path == "/satsim/quit") {
        // The reply is set before onQuit runs, and the request counts as handled even without an
        // onQuit.
        ok();
        if (options_.onQuit) {
            options_.onQuit();
        }
        return true;
    }
    return false;
}

// Every public method forwards to Impl, which holds all state.
SatelliteSimulator::SatelliteSimulator(SimulatorOptions options)
    : impl_(std::make_unique<Impl>(std::move(options))) {}
SatelliteSimulator::~SatelliteSimulator() = default;

void SatelliteSimulator::Start() {
    impl_->Start();
}
void SatelliteSimulator::Stop() {
    impl_->Stop();
}
std::string SatelliteSimulator::Address(Endpoint endpoint) {
    return impl_->Address(endpoint);
}
int SatelliteSimulator::Port(Endpoint endpoint) {
    return impl_->Port(endpoint);
}
std::vector<std::pair<std::string, std::string>> SatelliteSimulator::Variables() {
    return impl_->Variables();
}
void SatelliteSimulator::SetFault(Endpoint endpoint, Fault fault, bool on) {
    impl_->SetFault(endpoint, fault, on);
}
bool SatelliteSimulator::HasFault(Endpoint endpoint, Fault fault) const {
    return impl_->HasFault(endpoint, fault);
}
void SatelliteSimulator::ClearFaults() {
    impl_->ClearFaults();
}
void SatelliteSimulator::SetBadTile(int tile) {
    impl_->SetBadTile(tile);
}
void SatelliteSimulator::SetSlowDelay(std::chrono::milliseconds delay) {
    impl_->SetSlowDelay(delay);
}
void SatelliteSimulator::SetQueryAnswer(const std::string& body) {
    impl_->SetQueryAnswer(body);
}
void SatelliteSimulator::SetHimawariIndex(const std::string& body) {
    impl_->SetHimawariIndex(body);
}
void SatelliteSimulator::SetUpdatePage(const std::string& version, const std::string& notice,
                                       const std::string& link) {
    impl_->SetUpdatePage(version, notice, link);
}
void SatelliteSimulator::SetAnswer(Endpoint endpoint, const std::string& path,
                                   const std::string& body, int status,
                                   const std::string& contentType) {
    impl_->SetAnswer(endpoint, path, body, status, contentType);
}
void SatelliteSimulator::ResetAnswers() {
    impl_->ResetAnswers();
}
void SatelliteSimulator::SetFy4bList(Fy4bList list) {
    impl_->SetFy4bList(list);
}
void SatelliteSimulator::SetFy4bPicture(Fy4bPicture picture) {
    impl_->SetFy4bPicture(picture);
}
std::string SatelliteSimulator::Fy4bListBody() {
    return impl_->Fy4bListBody();
}
std::string SatelliteSimulator::Fy4bNewestPicturePath() const {
    return impl_->Fy4bNewestPicturePath();
}
std::string SatelliteSimulator::Fy4aLatestDate() const {
    return impl_->Fy4aLatestDate();
}
std::string SatelliteSimulator::Fy4aLatestTime() const {
    return impl_->Fy4aLatestTime();
}
std::string SatelliteSimulator::HimawariLatestDate() const {
    return impl_->HimawariLatestDate();
}
std::vector<RecordedRequest> SatelliteSimulator::Requests() const {
    return impl_->Requests();
}
std::vector<RecordedRequest> SatelliteSimulator::Requests(Endpoint endpoint) const {
    return impl_->Requests(endpoint);
}
void SatelliteSimulator::ClearRequests() {
    impl_->ClearRequests();
}

// The accessors return references into Impl, which are empty strings before Start; the tile
// accessors use at, so a tile outside 1..4, or any tile before Start, throws std::out_of_range.
const std::string& SatelliteSimulator::Fy4aThumbnail() const {
    return impl_->fy4aThumbnail_;
}
const std::string& SatelliteSimulator::Fy4aTile(int tile) const {
    return impl_->fy4aTiles_.at(tile - 1);
}
const std::string& SatelliteSimulator::HimawariThumbnail() const {
    return impl_->himawariThumbnail_;
}
const std::string& SatelliteSimulator::HimawariTile(int tile) const {
    return impl_->himawariTiles_.at(tile - 1);
}
const std::string& SatelliteSimulator::Fy4bThumbnail() const {
    return impl_->fy4bThumbnail_;
}
const std::string& SatelliteSimulator::Fy4bSmallPicture() const {
    return impl_->fy4bPicture_;
}

} // namespace vexmora::satsim
