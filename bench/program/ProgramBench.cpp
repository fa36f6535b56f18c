// The real program under Xvfb, refreshing in high definition (Himawari-8, 1280 x 960, wallpaper
// on) from a loopback Himawari-8 server, measured from the outside:
//   start-up      from the process's start to its window shown;
//   memory        resident memory after start (the first refresh fails), its peak during each
//                 HD refresh and its level after each, and after two size changes (re-frames);
//   HD pipeline   from the request of the last tile to "vxmr.png" renamed into place (inotify),
//                 next to the decode floor of the same four tiles in this process, for the
//                 photographic tiles ("earth", like the servers') and the simulator's;
//   idle          a minute without refreshes: CPU time and context switches of every thread.
// Usage: program_bench [--cycles N] [--idle-seconds N] [--app PATH] (another build of the
// program, for a before-and-after comparison)
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "acquire/HimawariSource.h"
#include "imaging/BmpCodec.h"
#include "platform/CodePage.h"
#include "platform/ImageCodec.h"
#include "tests/support/BackgroundProcess.h"
#include "tests/support/EarthPictures.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/TempDir.h"
#include "tests/support/Xvfb.h"
#include "tools/satsim/Pictures.h"

namespace vexmora {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// The Himawari-8 role: an index and four tiles of the chosen set; "failing" answers 404.
class TileServer {
public:
    // Builds both tile sets the same way the imaging benchmark does: the photographic quarters and
    // four 550 x 550 crops of an 1100-pixel simulated disk, ordered left to right, then top to
    // bottom. HD pipeline times are then compared with a decode floor taken on exactly these
    // bytes.
    TileServer() {
        for (int i = 0; i < 4; ++i) {
            earth_[i] = test::EarthQuarterPng(i % 2, i / 2);
        }
        const satsim::RgbImage disk = satsim::RenderEarthDisk(1100);
        for (int i = 0; i < 4; ++i) {
            const std::string png =
                satsim::EncodePng(satsim::Crop(disk, i % 2 * 550, i / 2 * 550, 550, 550));
            sim_[i] = Bytes(png.begin(), png.end());
        }
        // The expected URL endings are taken from the source's own tile list with an empty origin.
        // A request is matched by suffix, and the position of the matching ending picks the tile,
        // so ending i is answered with tile i.
        const std::vector<Text> endings = HimawariTileUrls("");
        server_ = std::make_unique<test::RawHttpServer>([this, endings](
                                                            const test::RecordedRequest& request) {
            // The handler and the accessors below all read or write the counters, flags and time
            // under mutex_.
            std::lock_guard lock(mutex_);
            // Every request is counted, including those answered 404, so the count in the timeout
            // report shows whether the program asked at all.
            ++requests_;
            const std::string path = request.target.substr(0, request.target.find('?'));
            // failing_ starts true, so every request before the first Serve call gets 404. That is
            // how the first refresh after start-up fails.
            if (failing_) {
                return test::RawReply::Http(404, "");
            }
            if (path.ends_with("latest.json")) {
                return test::RawReply::Http(200,
                                            R"({"date":"2019-08-12 03:50:00","file":"PI_H08"})",
                                            {"Content-Type: application/json"});
            }
            for (std::size_t i = 0; i < endings.size(); ++i) {
                if (path.ends_with(endings[i])) {
                    const Bytes& tile = (earthTiles_ ? earth_ : sim_)[i];
                    // Only the request for the fourth tile stamps the time. With repeated
                    // refreshes it is overwritten each cycle, so LastTileAsked gives the latest
                    // one.
                    if (i == 3) {
                        lastTileAsked_ = Clock::now();
                    }
                    return test::RawReply::Http(
                        200,
                        std::string_view(reinterpret_cast<const char*>(tile.data()), tile.size()),
                        {"Content-Type: image/png"});
                }
            }
            return test::RawReply::Http(404, "");
        });
    }

    std::string Origin() const { return server_->Origin(); }
    void Serve(bool earthTiles) {
        std::lock_guard lock(mutex_);
        failing_ = false;
        earthTiles_ = earthTiles;
    }
    Clock::time_point LastTileAsked() {
        std::lock_guard lock(mutex_);
        return lastTileAsked_;
    }
    int Requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    // Reads the arrays without the lock; they are written only in the constructor.
    const Bytes* Tiles(bool earthTiles) const { return earthTiles ? earth_ : sim_; }

private:
    Bytes earth_[4];
    Bytes sim_[4];
    std::mutex mutex_;
    bool failing_ = true;
    int requests_ = 0;
    bool earthTiles_ = true;
    Clock::time_point lastTileAsked_;
    std::unique_ptr<test::RawHttpServer> server_;
};

// Times at which "vxmr.png" was renamed into place in the data folder.
class FileWatch {
public:
    // The descriptor is non-blocking so that read returns at once when nothing happened, letting
    // the watch thread notice stop_. The watch is added before the thread starts.
    explicit FileWatch(const fs::path& folder) : fd_(inotify_init1(IN_NONBLOCK)) {
        // A time is recorded for any of a rename into the folder, a create, or a close after
        // writing named "vxmr.png". So WaitAfter reports whichever of these comes first.
        inotify_add_watch(fd_, folder.c_str(), IN_MOVED_TO | IN_CLOSE_WRITE | IN_CREATE);
        thread_ = std::thread([this] { Watch(); });
    }
    // stop_ is set and the thread joined before the descriptor is closed, so the thread never
    // reads from a closed descriptor.
    ~FileWatch() {
        stop_ = true;
        thread_.join();
        close(fd_);
    }
    // The first time "vxmr.png" appeared after `since`, waiting at most `timeout`.
    std::optional<Clock::time_point> WaitAfter(Clock::time_point since,
                                               std::chrono::milliseconds timeout) {
        // With a zero timeout the list is checked once and the call returns. Main uses this to
        // interleave memory samples with the check.
        const auto end = Clock::now() + timeout;
        while (true) {
            {
                std::lock_guard lock(mutex_);
                // times_ grows in arrival order, so the first entry later than `since` is the
                // earliest matching event.
                for (const auto& time : times_) {
                    if (time > since) {
                        return time;
                    }
                }
            }
            if (Clock::now() >= end) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return std::nullopt;
    }

private:
    void Watch() {
        alignas(inotify_event) char buffer[4096];
        while (!stop_) {
            const ssize_t length = read(fd_, buffer, sizeof buffer);
            // One time is taken per read, so every event in the same buffer gets the same time.
            const auto now = Clock::now();
            if (length <= 0) {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
                continue;
            }
            // Each record is the fixed header plus `len` bytes of padded name, so offset steps
            // over exactly one event per pass.
            for (ssize_t offset = 0; offset < length;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
                if (event->len > 0 && std::strcmp(event->name, "vxmr.png") == 0) {
                    std::lock_guard lock(mutex_);
                    times_.push_back(now);
                }
                offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }
    int fd_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<Clock::time_point> times_;
    std::thread thread_;
};

// Returns the number after a "/proc/<pid>/status" field that starts a line, e.g. "VmRSS:   51234
// kB" gives 51234. atol skips the spaces and stops at " kB". Returns 0 when the file or the field
// is missing.
long StatusKiB(int pid, const char* field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) {
            return std::atol(line.c_str() + std::strlen(field));
        }
    }
    return 0;
}

// utime + stime of a process or thread, in clock ticks; and its context switches.
struct TaskUse {
    std::string name;
    long ticks = 0;
    long switches = 0;
};

// Reads every thread under "/proc/<pid>/task", keyed by thread id. The error_code overload makes a
// vanished process yield an empty map instead of throwing.
std::map<std::string, TaskUse> Tasks(int pid) {
    std::map<std::string, TaskUse> tasks;
    const fs::path folder = "/proc/" + std::to_string(pid) + "/task";
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        TaskUse use;
        std::ifstream stat(entry.path() / "stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        // The name is taken between the first '(' and the last ')', since a thread name may itself
        // contain parentheses.
        const auto open = text.find('('), close = text.rfind(')');
        if (open == std::string::npos || close == std::string::npos) {
            continue;
        }
        use.name = text.substr(open + 1, close - open - 1);
        // Skipping ") " leaves the state as field 3. Counting up from there, fields 14 and 15
        // (utime and stime) are summed; for example "7 (x) S 1 …" starts at "S".
        std::istringstream fields(text.substr(close + 2));
        std::string field;
        for (int i = 3; i <= 15 && fields >> field; ++i) {
            if (i == 14 || i == 15) {
                use.ticks += std::atol(field.c_str());
            }
        }
        std::ifstream status(entry.path() / "status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
                line.rfind("nonvoluntary_ctxt_switches:", 0) == 0) {
                // Voluntary and involuntary switches are added together, so the count covers every
                // time the thread was switched out.
                use.switches += std::atol(line.c_str() + line.find(':') + 1);
            }
        }
        tasks[entry.path().filename().string()] = use;
    }
    return tasks;
}

// Wraps each argument in single quotes, discards stderr and returns stdout. It returns an empty
// string when popen fails or nothing is printed, which is how a missing xdotool is detected.
std::string Run(const std::vector<std::string>& arguments) {
    std::string command;
    for (const auto& argument : arguments) {
        command += "'" + argument + "' ";
    }
    std::string output;
    if (FILE* pipe = popen((command + "2>/dev/null").c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, pipe)) {
            output += buffer;
        }
        pclose(pipe);
    }
    return output;
}

double Median(std::vector<double> values) {
    if (values.empty()) {
        return 0;
    }
    std::sort(values.begin(), values.end());
    // For an even count this takes the upper of the two middle values; an empty list gives 0.
    return values[values.size() / 2];
}

// Nine timed decodes of the four tiles, of which the median is kept. A tile that fails to decode
// is reported, but its time still counts.
double DecodeFloorMs(const Bytes* tiles) {
    std::vector<double> runs;
    for (int run = 0; run < 9; ++run) {
        const auto start = Clock::now();
        for (int i = 0; i < 4; ++i) {
            auto image = DecodeAnyImage(tiles[i]);
            if (!image) {
                std::fprintf(stderr, "a tile does not decode\n");
            }
        }
        runs.push_back(Ms(Clock::now() - start));
    }
    return Median(runs);
}

int Main(int argc, char** argv) {
    int cycles = 5;
    int idleSeconds = 60;
    std::string appPath = VEXMORA_BENCH_APP;
    // Options are read in pairs, so a flag given last without a value is ignored. A non-numeric
    // count becomes 0 through atoi and is then raised to 1.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--cycles") == 0) {
            cycles = std::max(1, std::atoi(argv[i + 1]));
        } else if (std::strcmp(argv[i], "--idle-seconds") == 0) {
            idleSeconds = std::max(1, std::atoi(argv[i + 1]));
        } else if (std::strcmp(argv[i], "--app") == 0) {
            appPath = argv[i + 1];
        }
    }
    // The program is run on a 1024 x 768 virtual screen, and xdotool drives its window.
    const std::unique_ptr<test::Xvfb> xvfb = test::Xvfb::Start(1024, 768);
    if (!xvfb || Run({"which", "xdotool"}).empty()) {
        std::fprintf(stderr, "program_bench needs Xvfb and xdotool\n");
        return 1;
    }
    TileServer server;
    test::TempDir run;
    const fs::path app = run.path() / "vexmora";
    // The program is copied into the temporary folder so that it runs from there, next to its data
    // folder.
    fs::copy_file(appPath, app);
    const fs::path data = run.path() / "data";
    const fs::path home = run.path() / "home";
    const fs::path runtime = run.path() / "runtime";
    for (const fs::path& folder : {data, home, runtime}) {
        fs::create_directories(folder);
    }
    ::chmod(runtime.c_str(), 0700);
    const std::string origin = server.Origin();
    // HD Himawari-8 at 1280 x 960 with the wallpaper on, no fallback, no automatic refresh.
    std::ofstream(data / "vxmr.ini", std::ios::binary) << platform::Utf8ToGbkBytes(
        "[设置]\r\n设置壁纸=真\r\n开机启动=假\r\n后台运行=假\r\n失败切换=假\r\n图片位置=2\r\n"
        "图片大小=3\r\n图片来源=1\r\n图片画质=1\r\n刷新间隔=0\r\n"
        "[服务器]\r\nfy4b-image=" +
        origin + "\r\nfy4a-image=" + origin + "\r\nfy4a-query=" + origin +
        "\r\nfy4a-tile=" + origin + "\r\nhimawari=" + origin + "\r\nfy4a-site=" + origin +
        "\r\nhimawari-site=" + origin + "\r\nupdate-page=" + origin + "/update.html\r\n");
    // The watch starts before the program does, so no write of "vxmr.png" can be missed.
    FileWatch watch(data);
    // DISPLAY is also set in this process, so every xdotool started by Run talks to the virtual
    // screen.
    setenv("DISPLAY", xvfb->display().c_str(), 1);

    const fs::path pidFile = run.path() / "pid";
    const auto launched = Clock::now();
    // The shell writes its own pid and then execs the program, which keeps that pid. The pid file
    // therefore names the program itself. Arguments after the script become $0 (the program), $1
    // (pid file) and $2 (log).
    auto program = test::BackgroundProcess::Start(
        {"/bin/sh", "-c", "echo $$ >\"$1\"; exec \"$0\" >\"$2\" 2>&1", app.string(),
         pidFile.string(), (run.path() / "program.log").string()},
        {{"DISPLAY", xvfb->display()},
         {"HOME", home.string()},
         {"XDG_CONFIG_HOME", (home / ".config").string()},
         {"XDG_DATA_HOME", (home / ".local/share").string()},
         {"XDG_CACHE_HOME", (home / ".cache").string()},
         {"XDG_RUNTIME_DIR", runtime.string()},
         {"QT_QPA_PLATFORM", "xcb"},
         {"TMPDIR", run.path().string()}});
    std::string window;
    // xdotool is polled without a pause until a visible window of that class exists or 20 s pass.
    // The start-up time therefore includes the latency of the last xdotool call.
    while (window.empty() && Ms(Clock::now() - launched) < 20000) {
        std::istringstream ids(Run({"xdotool", "search", "--onlyvisible", "--class", "vexmora"}));
        ids >> window;
    }
    const double startupMs = Ms(Clock::now() - launched);
    int pid = 0;
    std::ifstream(pidFile) >> pid;
    if (window.empty() || pid <= 0) {
        std::fprintf(stderr, "the program's window did not show\n");
        return 1;
    }
    // The first refresh fails at once (404): what stays is the program at rest before any
    // picture.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    // Both the total and the anonymous resident sizes are taken as the baseline that every later
    // "+ over start" figure uses.
    const long startKiB = StatusKiB(pid, "VmRSS:");
    const long startAnonKiB = StatusKiB(pid, "RssAnon:");

    // One HD refresh. floorMs is the decode floor just before it, pipelineMs runs from the last
    // tile's request to the write, cycleMs from the click to the write, and the two memory figures
    // are in KiB.
    struct Cycle {
        bool earth;
        double floorMs;
        double pipelineMs;
        double cycleMs;
        long peakKiB;
        long afterKiB;
    };
    std::vector<Cycle> results;
    // All earth cycles run first, then all simulator cycles, each set `cycles` times against the
    // same running process.
    for (bool earth : {true, false}) {
        server.Serve(earth);
        for (int i = 0; i < cycles; ++i) {
            // The floor is taken just before each refresh, so that both see the same load.
            const double floor = DecodeFloorMs(server.Tiles(earth));
            const auto clicked = Clock::now();
            // "获取地球图片": the button at (8, 16) in the group box at (240, 8), 80 x 24.
            Run({"xdotool", "mousemove", "--window", window, "288", "36", "click", "1"});
            long peak = 0;
            std::optional<Clock::time_point> written;
            // Resident memory is sampled every 2 ms or so while waiting, so the peak is only as
            // fine as that sampling. The wait gives up after 20 s.
            while (!written && Ms(Clock::now() - clicked) < 20000) {
                peak = std::max(peak, StatusKiB(pid, "VmRSS:"));
                written = watch.WaitAfter(clicked, std::chrono::milliseconds(0));
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            // On a timeout the data folder's files and sizes, the request count and the program's
            // log are printed. The run then ends with status 1.
            if (!written) {
                for (const auto& entry : fs::directory_iterator(data)) {
                    std::fprintf(stderr, "  %s %ju\n", entry.path().filename().c_str(),
                                 static_cast<std::uintmax_t>(entry.file_size()));
                }
                std::ifstream log(run.path() / "program.log");
                std::fprintf(stderr, "no vxmr.png after 20 s; %d requests; window %s; log:\n%s\n",
                             server.Requests(), window.c_str(),
                             std::string((std::istreambuf_iterator<char>(log)),
                                         std::istreambuf_iterator<char>())
                                 .c_str());
                return 1;
            }
            // The wallpaper step and the end of the cycle follow; the level is read at rest.
            const auto until = Clock::now() + std::chrono::seconds(2);
            while (Clock::now() < until) {
                peak = std::max(peak, StatusKiB(pid, "VmRSS:"));
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            // The memory level is read after two quiet seconds, while the peak also covers that
            // period.
            results.push_back({earth, floor, Ms(*written - server.LastTileAsked()),
                               Ms(*written - clicked), peak, StatusKiB(pid, "VmRSS:")});
        }
    }

    // A size change with the wallpaper on re-frames the picture on the user-interface thread:
    // the size list (at (64, 176) in the group box) opened with a click, 1024 x 768 picked with
    // the keyboard, then 1280 x 960 again.
    std::vector<double> reframeMs;
    // The peak and the after level are each the largest seen over both size changes.
    long reframePeakKiB = 0, reframeAfterKiB = 0;
    for (const char* key : {"Up", "Down"}) {
        const auto turned = Clock::now();
        // The point x = 240 + 64 + 76 = 380, y = 8 + 176 + 10 = 194 lies inside the size list.
        Run({"xdotool", "mousemove", "--window", window, "380", "194", "click", "1"});
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        // Timed from the key that picks the size (an upper bound: it includes starting xdotool),
        // since the user-interface thread re-frames from there.
        const auto picked = Clock::now();
        Run({"xdotool", "key", key, "Return"});
        std::optional<Clock::time_point> written;
        // The wait is bounded from `turned`, while the reported time runs from `picked`. The watch
        // looks for writes after `turned`, so only this change's write counts.
        while (!written && Ms(Clock::now() - turned) < 10000) {
            reframePeakKiB = std::max(reframePeakKiB, StatusKiB(pid, "VmRSS:"));
            written = watch.WaitAfter(turned, std::chrono::milliseconds(0));
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        // A change with no write is left out, so reframeMs then holds fewer than two times and the
        // report below says none was seen.
        if (written) {
            reframeMs.push_back(Ms(*written - picked));
        }
        std::this_thread::sleep_for(std::chrono::seconds(2));
        reframeAfterKiB = std::max(reframeAfterKiB, StatusKiB(pid, "VmRSS:"));
    }

    // Snapshots of every thread before and after the idle period; their differences give the
    // wake-ups and CPU time spent while idle.
    const auto before = Tasks(pid);
    std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
    const auto after = Tasks(pid);
    const long idleKiB = StatusKiB(pid, "VmRSS:");
    const long idleAnonKiB = StatusKiB(pid, "RssAnon:");
    // The program is stopped before the report; all figures printed below were taken while it ran.
    program->Stop();

    std::printf("program_bench: %s under Xvfb, HD Himawari-8 at 1280 x 960\n", appPath.c_str());
    std::printf("load average at the end: %s", Run({"cat", "/proc/loadavg"}).c_str());
    std::printf("start-up to the window shown: %.0f ms (goal: at most 300)\n", startupMs);
    std::printf("resident memory after start (first refresh failed): %.1f MiB\n",
                startKiB / 1024.0);
    // Each set has at least one cycle, since `cycles` is at least 1 and a missed write returns
    // early. min_element and max_element therefore never see an empty list.
    for (bool earth : {true, false}) {
        std::vector<double> pipeline, cycle, floors, ratios;
        long peak = 0, after = 0;
        for (const Cycle& c : results) {
            if (c.earth == earth) {
                floors.push_back(c.floorMs);
                // The ratio is taken per cycle against that cycle's own floor. Its median can
                // differ from the ratio of the two medians.
                ratios.push_back(c.pipelineMs / c.floorMs);
                pipeline.push_back(c.pipelineMs);
                cycle.push_back(c.cycleMs);
                peak = std::max(peak, c.peakKiB);
                after = std::max(after, c.afterKiB);
            }
        }
        std::printf("%s tiles, %zu HD refreshes:\n", earth ? "earth" : "sim", pipeline.size());
        std::printf("  last tile asked -> vxmr.png: median %.1f ms (min %.1f, max %.1f); decode "
                    "floor just before each: median %.1f ms; median ratio %.2f x (goal: at most "
                    "1.5)\n",
                    Median(pipeline), *std::min_element(pipeline.begin(), pipeline.end()),
                    *std::max_element(pipeline.begin(), pipeline.end()), Median(floors),
                    Median(ratios));
        std::printf("  click -> vxmr.png: median %.1f ms\n", Median(cycle));
        // Both figures are also given relative to the resident size measured after start-up.
        std::printf("  resident memory: peak %.1f MiB (+%.1f over start, goal: under 64), after "
                    "%.1f MiB (+%.1f, goal: at most 8)\n",
                    peak / 1024.0, (peak - startKiB) / 1024.0, after / 1024.0,
                    (after - startKiB) / 1024.0);
    }
    if (reframeMs.size() == 2) {
        std::printf("size changes (re-frame with the wallpaper on): %.0f and %.0f ms from the key "
                    "to vxmr.png; "
                    "resident memory peak %.1f MiB, after %.1f MiB (+%.1f over start, goal: at "
                    "most 8)\n",
                    reframeMs[0], reframeMs[1], reframePeakKiB / 1024.0, reframeAfterKiB / 1024.0,
                    (reframeAfterKiB - startKiB) / 1024.0);
    } else {
        std::printf("size changes: no vxmr.png seen (the size list did not take the keys)\n");
    }
    std::printf("idle %d s: resident %.1f MiB (+%.1f over start, goal: at most 8; of which "
                "anonymous +%.1f, the rest code and files mapped)\n",
                idleSeconds, idleKiB / 1024.0, (idleKiB - startKiB) / 1024.0,
                (idleAnonKiB - startAnonKiB) / 1024.0);
    long ticks = 0;
    // A thread that started during the idle period has no earlier entry and is counted from zero.
    for (const auto& [id, use] : after) {
        const auto was = before.find(id);
        const long switches = use.switches - (was == before.end() ? 0 : was->second.switches);
        const long used = use.ticks - (was == before.end() ? 0 : was->second.ticks);
        ticks += used;
        std::printf("  thread %-16s %6ld wake-ups, %ld ticks of CPU\n", use.name.c_str(), switches,
                    used);
    }
    // Threads present before the idle period but gone after it are listed by name.
    for (const auto& [id, use] : before) {
        if (!after.count(id)) {
            std::printf("  thread %-16s ended while idle\n", use.name.c_str());
        }
    }
    // The total is the sum of the per-thread ticks above.
    std::printf("idle CPU: %ld ticks in %d s (goal: 0; only the refresh timer may wake)\n", ticks,
                idleSeconds);
    return 0;
}

} // namespace
} // namespace vexmora

// All work happens in Main, inside the anonymous namespace; its status is returned as the
// process's exit code.
int main(int argc, char** argv) {
    return vexmora::Main(argc, argv);
}
