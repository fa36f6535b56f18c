// The Windows build's simulator: the native vexmora-satsim program, started as a host process
// (Wine starts Unix programs through CreateProcess) and driven through its control channel.
// The servers need libraries that do not exist for the Windows build; the tests keep calling
// the same class.
#include <windows.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "tools/satsim/ControlChannel.h"
#include "tools/satsim/RemoteHttpClient.h"
#include "tools/satsim/SatelliteSimulator.h"

#ifndef VEXMORA_NATIVE_SATSIM
#error "VEXMORA_NATIVE_SATSIM must name the native vexmora-satsim program"
#endif

namespace vexmora::satsim {

namespace {

// Long enough for the one slow control request: rendering the full-size FengYun-4B picture.
constexpr int kExchangeTimeoutMs = 180'000;
// How long Start waits for the child's address file, polling every 50 ms: 1200 tries.
constexpr int kStartTimeoutMs = 60'000;
// The child ends itself when no control request came for so long (the test program died);
// a ping keeps it alive meanwhile.
constexpr int kLeaseMs = 30'000;
// Pings come 15 times per lease, so a few lost pings do not end the child.
constexpr int kPingMs = 2'000;

// Widens byte by byte, which is right for ASCII text only.
std::wstring Wide(const std::string& text) {
    return std::wstring(text.begin(), text.end()); // ASCII paths and options only
}

// The Windows name of a Unix path under Wine's drive for the root.
std::filesystem::path HostPath(const std::string& unixPath) {
    // For example, "/tmp/x.addresses" becomes "Z:/tmp/x.addresses".
    return std::filesystem::path(L"Z:" + Wide(unixPath));
}

// Splits on '\n'. A trailing newline gives no empty last line, and a '\r' would stay on its line.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        out.push_back(line);
    }
    return out;
}

// A kernel handle (a process, a file), closed with its owner.
class Handle {
public:
    Handle() = default;
    explicit Handle(HANDLE handle) : handle_(handle) {}
    ~Handle() { Close(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    // Closes whatever it held, then takes the other handle; the swap leaves `other` holding null,
    // so only one owner closes it.
    Handle& operator=(Handle&& other) noexcept {
        Close();
        std::swap(handle_, other.handle_);
        return *this;
    }

    HANDLE get() const { return handle_; }
    void Close() {
        // Both null and INVALID_HANDLE_VALUE (what CreateFileW returns on failure) count as no
        // handle, and Close can run twice.
        if (handle_ && handle_ != INVALID_HANDLE_VALUE) {
            ::CloseHandle(handle_);
            handle_ = nullptr;
        }
    }

private:
    HANDLE handle_ = nullptr;
};

} // namespace

// Turns each SatelliteSimulator call into a GET or POST on the child's control channel. Start must
// come first: Exchange refuses while sitePort_ is 0. Stop, also run by the destructor, ends the
// keep-alive thread and the child.
class SatelliteSimulator::Impl {
public:
    explicit Impl(SimulatorOptions options) : options_(std::move(options)) {}
    ~Impl() { Stop(); }

    void Start();
    void Stop();
    std::string Address(Endpoint endpoint);
    int Port(Endpoint endpoint);
    std::vector<std::pair<std::string, std::string>> Variables();
    void SetFault(Endpoint endpoint, Fault fault, bool on);
    bool HasFault(Endpoint endpoint, Fault fault) const;
    void ClearFaults() { Get("/satsim/clear-faults"); }
    void SetBadTile(int tile) { Get("/satsim/bad-tile?tile=" + std::to_string(tile)); }
    void SetSlowDelay(std::chrono::milliseconds delay) {
        Get("/satsim/slow?ms=" + std::to_string(delay.count()));
    }
    void SetQueryAnswer(const std::string& body) { Post("/satsim/query-answer", body); }
    void SetHimawariIndex(const std::string& body) { Post("/satsim/himawari-index", body); }
    void SetUpdatePage(const std::string& version, const std::string& notice,
                       const std::string& link);
    void SetAnswer(Endpoint endpoint, const std::string& path, const std::string& body, int status,
                   const std::string& contentType);
    void ResetAnswers() { Get("/satsim/reset-answers"); }
    void SetFy4bList(Fy4bList list) {
        Get(std::string("/satsim/fy4b-list?list=") + Fy4bListName(list));
    }
    void SetFy4bPicture(Fy4bPicture picture) {
        Get(std::string("/satsim/fy4b-picture?picture=") + Fy4bPictureName(picture));
    }
    std::string Fy4bListBody() { return Get("/satsim/fy4b-list-body"); }
    // Each of these accessors sends a fresh request; "/satsim/latest" answers three lines: FY-4A
    // date, FY-4A time and Himawari date.
    std::string Fy4bNewestPicturePath() const { return Line(0, "/satsim/fy4b-newest-path"); }
    std::string Fy4aLatestDate() const { return Line(0, "/satsim/latest"); }
    std::string Fy4aLatestTime() const { return Line(1, "/satsim/latest"); }
    std::string HimawariLatestDate() const { return Line(2, "/satsim/latest"); }
    std::vector<RecordedRequest> Requests() const;
    std::vector<RecordedRequest> Requests(Endpoint endpoint) const;
    void ClearRequests() { Get("/satsim/clear-requests"); }
    // The bytes the simulator serves as `name`, fetched once.
    const std::string& Picture(const std::string& name) const;

private:
    std::string Get(const std::string& target) const { return Exchange("GET", target, {}); }
    std::string Post(const std::string& target, const std::string& body) const {
        return Exchange("POST", target, body);
    }
    std::string Exchange(const std::string& method, const std::string& target,
                         const std::string& body) const;
    std::string Line(size_t index, const std::string& target) const;
    int ReadSitePort(const std::filesystem::path& addresses);
    void KeepAlive();

    SimulatorOptions options_;
    // The child's process handle, closed by Stop; closing it does not end the process.
    Handle child_;
    std::filesystem::path errorsPath_; // the child's complaints
    std::map<Endpoint, int> ports_;    // filled by Start, read-only afterwards
    // Non-zero exactly while a child has been started and not stopped; the site server also
    // carries the control channel.
    int sitePort_ = 0;

    mutable std::mutex mutex_; // guards everything below
    std::condition_variable stopping_;
    // Tells the keep-alive thread to keep pinging. It is set only at the end of a successful
    // Start, so Stop returns at once before that.
    bool running_ = false;
    // Mutable so that the const Picture can fill it; entries are never removed, so references to
    // them stay valid.
    mutable std::map<std::string, std::string> pictures_;
    std::thread keepAlive_;
};

void SatelliteSimulator::Impl::Start() {
    // Started already: a second start does nothing.
    if (sitePort_ != 0) {
        return; // running already: a second start does nothing, as with the servers themselves
    }
    const std::string program = VEXMORA_NATIVE_SATSIM;
    // Checks, through Wine's Z: drive, that the native program exists before trying to start it.
    if (::GetFileAttributesW(HostPath(program).c_str()) == INVALID_FILE_ATTRIBUTES) {
        throw std::runtime_error("the native satellite simulator " + program +
                                 " is missing: build the default preset (vexmora-satsim) first");
    }
    // Wine's process ids repeat between Wine sessions running side by side: a random name.
    std::random_device random;
    const std::string name =
        "/tmp/vexmora-satsim-" + std::to_string(random()) + "-" + std::to_string(random());
    const std::string addresses = name + ".addresses";
    errorsPath_ = HostPath(name + ".errors");
    // The command forwards the host, the lease and the options the tests chose; the port base and
    // fixed time are added only when they are non-zero.
    std::string command = program + " --log - --addresses " + addresses + " --errors " + name +
                          ".errors" + " --host " + options_.host + " --lease-ms " +
                          std::to_string(kLeaseMs) + " --slow-ms " +
                          std::to_string(options_.slowDelayMs) + " --thumbnail-size " +
                          std::to_string(options_.fy4aThumbnailSize);
    if (options_.portBase != 0) {
        command += " --port-base " + std::to_string(options_.portBase);
    }
    if (options_.fixedNow != 0) {
        command += " --fixed-now " + std::to_string(static_cast<long long>(options_.fixedNow));
    }
    std::wstring commandLine = Wide(command);
    // Nothing of it goes to the test program's pipes: a child that outlived the test would keep
    // the test runner waiting for the end of its output. Its address lines are read from their
    // file; its complaints, from theirs when the start fails. (Under Wine a Unix child's standard
    // error is not the one handed over here, hence --errors.)
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    // NUL is opened inheritable and taken as both standard output and standard error, so the child
    // writes nothing to the test program's pipes.
    Handle nowhere(::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                 &inheritable, OPEN_EXISTING, 0, nullptr));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = nowhere.get();
    startup.hStdError = nowhere.get();
    PROCESS_INFORMATION process{};
    // Handle inheritance (TRUE) is what passes the NUL handle to the child.
    if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                          &startup, &process)) {
        throw std::runtime_error("cannot start " + command + ": error " +
                                 std::to_string(::GetLastError()));
    }
    ::CloseHandle(process.hThread);
    child_ = Handle(process.hProcess);
    try {
        // On failure the child's error file is read, deleted and appended to the message.
        sitePort_ = ReadSitePort(HostPath(addresses));
    } catch (const std::runtime_error& error) {
        std::ifstream in(errorsPath_);
        std::string said((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        in.close();
        std::error_code ignored;
        std::filesystem::remove(errorsPath_, ignored);
        throw std::runtime_error(std::string(error.what()) + "; it said: " + said);
    }
    // "/satsim/ports" answers one line per server, "NAME PORT". A name that ParseEndpoint does not
    // know stops the start.
    for (const std::string& line : Lines(Get("/satsim/ports"))) {
        size_t space = line.find(' ');
        Endpoint endpoint;
        if (space == std::string::npos || !ParseEndpoint(line.substr(0, space), endpoint)) {
            throw std::runtime_error("the simulator named a port it has not: " + line);
        }
        ports_[endpoint] = std::stoi(line.substr(space + 1));
    }
    {
        std::lock_guard lock(mutex_);
        running_ = true;
    }
    // Started last, once running_ is true, so the first ping goes to a child that is known to
    // answer.
    keepAlive_ = std::thread([this] { KeepAlive(); });
}

int SatelliteSimulator::Impl::ReadSitePort(const std::filesystem::path& addresses) {
    // The program writes the file whole (under a temporary name) once every server listens.
    const std::string key = "VEXMORA_FY4A_SITE=http://" + options_.host + ":";
    for (int waited = 0; waited < kStartTimeoutMs; waited += 50) {
        DWORD exitCode = 0;
        // STILL_ACTIVE is the code while the child runs; any other value means it has ended, so
        // there is no point waiting further.
        if (::GetExitCodeProcess(child_.get(), &exitCode) && exitCode != STILL_ACTIVE) {
            throw std::runtime_error("the native satellite simulator ended at start (exit code " +
                                     std::to_string(exitCode) + ")");
        }
        std::ifstream in(addresses);
        for (std::string line; std::getline(in, line);) {
            if (line.rfind(key, 0) == 0) {
                in.close();
                // The file is deleted once read, so it does not stay in /tmp.
                std::filesystem::remove(addresses);
                return std::stoi(line.substr(key.size()));
            }
        }
        ::Sleep(50);
    }
    throw std::runtime_error("the native satellite simulator did not start within a minute");
}

void SatelliteSimulator::Impl::KeepAlive() {
    // The lock is held only while waiting. It is released for the ping, so Stop can clear running_
    // without waiting for a slow exchange.
    std::unique_lock lock(mutex_);
    while (running_) {
        // Returns true as soon as running_ is false after Stop's notify, and false after kPingMs,
        // which leads to a ping.
        if (stopping_.wait_for(lock, std::chrono::milliseconds(kPingMs),
                               [this] { return !running_; })) {
            break;
        }
        lock.unlock();
        try {
            Get("/satsim/alive");
        } catch (const std::exception&) {
            // The next ping tries again; a dead simulator fails the test's own requests.
        }
        lock.lock();
    }
}

void SatelliteSimulator::Impl::Stop() {
    {
        std::lock_guard lock(mutex_);
        // Checking and clearing under the lock lets only the first of several calls continue.
        if (!running_) {
            return;
        }
        running_ = false;
    }
    stopping_.notify_all();
    // Joined before the quit request, so no ping is in flight while the child shuts down.
    keepAlive_.join();
    try {
        Get("/satsim/quit");
    } catch (const std::exception&) {
        // Already gone; its lease would end it anyway.
    }
    // Ended once its servers no longer listen, so that the next start finds its ports free.
    for (int waited = 0; waited < 10'000 && RemoteListening(options_.host, sitePort_);
         waited += 20) {
        ::Sleep(20);
    }
    child_.Close();
    // Back to 0 so that the next Start launches a new child.
    sitePort_ = 0;
    std::error_code ignored;
    std::filesystem::remove(errorsPath_, ignored);
}

std::string SatelliteSimulator::Impl::Exchange(const std::string& method, const std::string& target,
                                               const std::string& body) const {
    if (sitePort_ == 0) {
        // Before Start there is no control channel to speak to.
        throw std::logic_error("the satellite simulator is not started");
    }
    RemoteAnswer answer =
        RemoteExchange(options_.host, sitePort_, method, target, body, kExchangeTimeoutMs);
    // Any status but 200 throws with that status and the body.
    if (answer.status != 200) {
        throw std::runtime_error("the satellite simulator refused " + method + " " + target + ": " +
                                 std::to_string(answer.status) + " " + answer.body);
    }
    return answer.body;
}

std::string SatelliteSimulator::Impl::Line(size_t index, const std::string& target) const {
    // Each call sends its own request, so two lines read by two calls can come from different
    // answers.
    std::vector<std::string> lines = Lines(Get(target));
    if (index >= lines.size()) {
        throw std::runtime_error("the satellite simulator's answer to " + target +
                                 " has too few lines");
    }
    return lines[index];
}

std::string SatelliteSimulator::Impl::Address(Endpoint endpoint) {
    // The FY-4A tile and FY-4B image servers are named with https; the others with http.
    std::string scheme =
        endpoint == Endpoint::Fy4aTile || endpoint == Endpoint::Fy4bImage ? "https://" : "http://";
    return scheme + options_.host + ":" + std::to_string(Port(endpoint));
}

int SatelliteSimulator::Impl::Port(Endpoint endpoint) {
    auto it = ports_.find(endpoint);
    if (it != ports_.end()) {
        return it->second;
    }
    // Before Start, ports_ is empty. Ports are then portBase plus the endpoint's enum index
    // (portBase 9000 and index 2 give 9002), or 0 when no base was given.
    size_t index = static_cast<size_t>(endpoint);
    return options_.portBase == 0 ? 0 : options_.portBase + static_cast<int>(index);
}

std::vector<std::pair<std::string, std::string>> SatelliteSimulator::Impl::Variables() {
    // The site variables are paths under the one site server.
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

void SatelliteSimulator::Impl::SetFault(Endpoint endpoint, Fault fault, bool on) {
    Get(std::string("/satsim/fault?endpoint=") + EndpointName(endpoint) +
        "&fault=" + FaultName(fault) + "&on=" + (on ? "1" : "0"));
}

bool SatelliteSimulator::Impl::HasFault(Endpoint endpoint, Fault fault) const {
    // The first line is "1" when the fault is on; anything else counts as off.
    return Line(0, std::string("/satsim/has-fault?endpoint=") + EndpointName(endpoint) +
                       "&fault=" + FaultName(fault)) == "1";
}

void SatelliteSimulator::Impl::SetUpdatePage(const std::string& version, const std::string& notice,
                                             const std::string& link) {
    Get("/satsim/update-page?version=" + QueryEscaped(version) + "&notice=" + QueryEscaped(notice) +
        "&link=" + QueryEscaped(link));
}

void SatelliteSimulator::Impl::SetAnswer(Endpoint endpoint, const std::string& path,
                                         const std::string& body, int status,
                                         const std::string& contentType) {
    // The path and content type are query-escaped and the body goes as the POST body.
    Post(std::string("/satsim/answer?endpoint=") + EndpointName(endpoint) +
             "&path=" + QueryEscaped(path) + "&status=" + std::to_string(status) +
             "&type=" + QueryEscaped(contentType),
         body);
}

std::vector<RecordedRequest> SatelliteSimulator::Impl::Requests() const {
    std::vector<RecordedRequest> out;
    // One JSON object per line; one line that cannot be read fails the whole list.
    for (const std::string& line : Lines(Get("/satsim/requests?format=json"))) {
        RecordedRequest request;
        if (!ParseRequestJson(line, request)) {
            throw std::runtime_error("the satellite simulator recorded an unreadable request: " +
                                     line);
        }
        out.push_back(std::move(request));
    }
    return out;
}

std::vector<RecordedRequest> SatelliteSimulator::Impl::Requests(Endpoint endpoint) const {
    std::vector<RecordedRequest> out;
    for (RecordedRequest& request : Requests()) {
        // Matches by endpoint name, as recorded by the simulator.
        if (request.endpoint == EndpointName(endpoint)) {
            out.push_back(std::move(request));
        }
    }
    return out;
}

const std::string& SatelliteSimulator::Impl::Picture(const std::string& name) const {
    {
        // Looked up under the lock, then fetched without it so that a slow fetch does not block
        // other calls. Two threads may fetch the same name, and emplace keeps whichever arrived
        // first.
        std::lock_guard lock(mutex_);
        auto it = pictures_.find(name);
        if (it != pictures_.end()) {
            return it->second;
        }
    }
    // The name is put into the query as it stands.
    std::string bytes = Get("/satsim/picture?name=" + name);
    std::lock_guard lock(mutex_);
    // The first copy stays: a reference to it may already be in use.
    return pictures_.emplace(name, std::move(bytes)).first->second;
}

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

// Each picture is fetched from the child once, on first use, and cached under names such as
// "fy4a-tile-3".
const std::string& SatelliteSimulator::Fy4aThumbnail() const {
    return impl_->Picture("fy4a-thumbnail");
}
const std::string& SatelliteSimulator::Fy4aTile(int tile) const {
    return impl_->Picture("fy4a-tile-" + std::to_string(tile));
}
const std::string& SatelliteSimulator::HimawariThumbnail() const {
    return impl_->Picture("himawari-thumbnail");
}
const std::string& SatelliteSimulator::HimawariTile(int tile) const {
    return impl_->Picture("himawari-tile-" + std::to_string(tile));
}
const std::string& SatelliteSimulator::Fy4bThumbnail() const {
    return impl_->Picture("fy4b-thumbnail");
}
const std::string& SatelliteSimulator::Fy4bSmallPicture() const {
    return impl_->Picture("fy4b-small");
}

} // namespace vexmora::satsim
