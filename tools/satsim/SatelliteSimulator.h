#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
// <thread> brings the clocks; <chrono> itself is left out so that code compiled with GBK
// literals can include this header (its "µs" has no GBK form).
#include <thread>
#include <utility>
#include <vector>

// A local stand-in for every server the program talks to: the FengYun-4B image server (thumbnail,
// image list, listed pictures), the FengYun-4A thumbnail, data-time query and map-tile servers, the
// Himawari-8 download server, and one server for the update page and the two web sites; and a
// second Himawari-8 server that keeps the images below "/img/" rather than "/himawari8/img/", as
// the mirrors the images moved to do. All listen on loopback; the tile and FengYun-4B servers speak
// HTTPS with a certificate made at start, the others plain HTTP.
namespace vexmora::satsim {

enum class Endpoint { Fy4aImage, Fy4aQuery, Fy4aTile, Himawari, Site, HimawariMirror, Fy4bImage };
inline constexpr Endpoint kAllEndpoints[] = {
    Endpoint::Fy4aImage, Endpoint::Fy4aQuery,      Endpoint::Fy4aTile, Endpoint::Himawari,
    Endpoint::Site,      Endpoint::HimawariMirror, Endpoint::Fy4bImage};

// Failure modes, switched per endpoint; several may be on at once (Slow adds to any other).
enum class Fault {
    Down,           // nothing listens: connections are refused
    EmptyBody,      // 200 with an empty body
    ErrorPage,      // 500 with an HTML error page
    GarbageImage,   // pictures are bytes that no decoder accepts
    MissingMarkers, // the query answer, the index and the update page lack what is read from them
    BadTile,        // one tile of the four (see SetBadTile) is garbage
    Slow,           // every answer waits (see SetSlowDelay) before it is sent
    Forbidden,      // 403 with an HTML page to every request
    Hang,           // requests are read and never answered, until the fault is switched off
    NotFound,       // 404 with an HTML page to every request
};

// What the FengYun-4B image list holds. Its entries name the pictures of the last three hours,
// every 15 minutes, newest first unless told otherwise.
enum class Fy4bList {
    Absolute,         // "https://host:port/CLOUDIMAGE/..."
    ProtocolRelative, // "//host:port/CLOUDIMAGE/..."
    Relative,         // "/CLOUDIMAGE/..."
    Shuffled,         // absolute, the newest in the middle
    Empty,            // an imagelist without image elements
    Stale,            // every entry more than three hours old
    OtherHost,        // the newest entry on "localhost" (this same server under another name)
    BadTime,          // the newest entry's time is no date (the next one is readable)
};

// The pictures the list's entries lead to.
enum class Fy4bPicture {
    Small, // 1100 x 1192, rendered like the others
    Large, // 10992 x 11912, as large as the real ones (made on first use, a few seconds)
    Cut,   // the small one cut off in the middle of the disk
};

// "fy4a-image", "fy4a-query", "fy4a-tile", "himawari", "site", "himawari-mirror", "fy4b-image";
// "down", "empty", "error-page", "garbage-image", "missing-markers", "bad-tile", "slow",
// "forbidden", "hang", "not-found".
const char* EndpointName(Endpoint endpoint);
const char* FaultName(Fault fault);
bool ParseEndpoint(const std::string& name, Endpoint& out);
bool ParseFault(const std::string& name, Fault& out);

struct RecordedRequest {
    std::string endpoint; // EndpointName
    std::string method;
    std::string target; // path and query as on the request line
    // Names as sent, sorted by name; values with %XX escapes decoded, as the server library
    // hands them over.
    std::vector<std::pair<std::string, std::string>> headers;
    std::chrono::system_clock::time_point received;

    std::string Header(const std::string& name) const; // first value, case-insensitive name
};

struct SimulatorOptions {
    std::string host = "127.0.0.1";
    // 0: every server gets a free port. Otherwise the servers take portBase .. portBase + 6 in
    // the order of kAllEndpoints, so a program built against them keeps working after a restart.
    int portBase = 0;
    std::string logPath;          // one JSON line per request; empty: no file
    std::time_t fixedNow = 0;     // the "current" UTC time of the answers; 0: the clock
    int fy4aThumbnailSize = 1000; // pixels of the square FengYun-4A thumbnail
    int slowDelayMs = 1500;
    // Answer every request with "Connection: close", so that taking a server down never waits
    // for an idle kept-alive connection (tests switch servers down and up often).
    bool closeConnections = false;
    // More than 0: when no control request (/satsim/...) came for so long, onQuit is called; a
    // driver that pings keeps it alive, and a driver that died takes the simulator with it.
    int leaseMs = 0;
    // Called from a server thread when a control request asks the simulator to quit, or when
    // the lease runs out. Empty: neither ends anything.
    std::function<void()> onQuit;
};

class SatelliteSimulator {
public:
    explicit SatelliteSimulator(SimulatorOptions options = {});
    ~SatelliteSimulator();
    SatelliteSimulator(const SatelliteSimulator&) = delete;
    SatelliteSimulator& operator=(const SatelliteSimulator&) = delete;

    // Renders the pictures, makes the certificate, binds and starts every server. Throws
    // std::runtime_error when a port cannot be bound.
    void Start();
    void Stop();

    // "http://127.0.0.1:port" (https for the tile server), no trailing slash.
    std::string Address(Endpoint endpoint);
    int Port(Endpoint endpoint);
    // The build's endpoint variables (VEXMORA_FY4A_IMAGE_SERVER, ...) with this simulator's values
    // (the mirror is no build variable).
    std::vector<std::pair<std::string, std::string>> Variables();

    void SetFault(Endpoint endpoint, Fault fault, bool on = true);
    bool HasFault(Endpoint endpoint, Fault fault) const;
    void ClearFaults();
    void
    SetBadTile(int tile); // 1..4 in fetch order (top left, top right, bottom left, bottom right)
    void SetSlowDelay(std::chrono::milliseconds delay);

    // Replace the generated answers with bodies sent as given; ResetAnswers restores them.
    void SetQueryAnswer(const std::string& body);
    void SetHimawariIndex(const std::string& body);
    void SetUpdatePage(const std::string& version, const std::string& notice,
                       const std::string& link);
    // Answers `path` (without query) of the endpoint with this body, before any other rule;
    // only Down, Slow, Forbidden and Hang still apply.
    void SetAnswer(Endpoint endpoint, const std::string& path, const std::string& body,
                   int status = 200, const std::string& contentType = "application/octet-stream");
    void ResetAnswers();

    // The FengYun-4B list and pictures (Absolute and Small until changed; ResetAnswers restores
    // them). Fy4bPicture::Large renders its picture here, once.
    void SetFy4bList(Fy4bList list);
    void SetFy4bPicture(Fy4bPicture picture);
    // The list as it is served now, and the path of the picture of its newest readable entry.
    std::string Fy4bListBody();
    std::string Fy4bNewestPicturePath() const;
    static const char* Fy4bThumbnailPath();
    static const char* Fy4bListPath();

    // What the generated answers announce as the latest image.
    std::string Fy4aLatestDate() const;     // "YYYYMMDD"
    std::string Fy4aLatestTime() const;     // "hhmmss"
    std::string HimawariLatestDate() const; // "YYYY-MM-DD hh:mm:ss"

    // Every request so far, in the order received (control requests under /satsim/ excluded).
    std::vector<RecordedRequest> Requests() const;
    std::vector<RecordedRequest> Requests(Endpoint endpoint) const;
    void ClearRequests();

    // The pictures served, encoded.
    const std::string& Fy4aThumbnail() const;
    const std::string& Fy4aTile(int tile) const;
    const std::string& HimawariThumbnail() const;
    const std::string& HimawariTile(int tile) const;
    const std::string& Fy4bThumbnail() const;
    const std::string& Fy4bSmallPicture() const;

private:
    // The servers themselves in the native build; in the Windows build, a client of the native
    // simulator program run as a child process.
    class Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace vexmora::satsim
