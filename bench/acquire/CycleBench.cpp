// One refresh cycle of each kind against the satellite simulator, and the floor it is measured
// against: the same resources fetched one after the other by a plain curl loop, plus the
// decode-only time of the tiles. Also the longest stall of a user-interface loop that keeps
// ticking the runner and reading options while a cycle runs on the worker.
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "acquire/FengYunSource.h"
#include "acquire/HimawariSource.h"
#include "acquire/RefreshCycle.h"
#include "acquire/RefreshRunner.h"
#include "platform/FileSystem.h"
#include "platform/ImageCodec.h"
#include "tools/satsim/SatelliteSimulator.h"

namespace vexmora {
namespace {

using satsim::Endpoint;

satsim::SatelliteSimulator& Simulator() {
    static std::unique_ptr<satsim::SatelliteSimulator> simulator = [] {
        satsim::SimulatorOptions options;
        options.fixedNow = 1565583300;
        auto started = std::make_unique<satsim::SatelliteSimulator>(options);
        started->Start();
        return started;
    }();
    return *simulator;
}

Endpoints SimulatorEndpoints() {
    auto& s = Simulator();
    Endpoints e;
    e.fy4aImageServers = {s.Address(Endpoint::Fy4aImage)};
    e.fy4aQueryServers = {s.Address(Endpoint::Fy4aQuery)};
    e.fy4aTileServers = {s.Address(Endpoint::Fy4aTile)};
    e.himawariServers = {s.Address(Endpoint::Himawari) + "/himawari8"};
    return e;
}

const std::string& DataFolder() {
    static const std::string folder = [] {
        auto path = std::filesystem::temp_directory_path() / "vexmora-acquire-bench";
        std::filesystem::create_directories(path);
        return path.string();
    }();
    return folder;
}

// Options fixed, every output dropped; the calls are locked as the window's model would be.
class QuietHost : public CycleHost {
public:
    QuietHost(int quality, int source) : quality_(quality), source_(source) {}
    int Quality() override { return Read(quality_); }
    int Source() override { return Read(source_); }
    int Size() override { return Read(3); }
    int Position() override { return Read(2); }
    int Interval() override { return Read(1); }
    bool SetWallpaper() override { return Read(1) != 0; }
    bool SwitchOnFailure() override { return Read(0) != 0; }
    void AppendLog(const Text&) override { Read(0); }
    void SetPicture(std::shared_ptr<const Bytes>) override { Read(0); }
    void SetControlEnabled(CycleControl, bool) override { Read(0); }
    void SetTimerPeriod(int) override { Read(0); }

private:
    int Read(int value) {
        std::lock_guard lock(mutex_);
        return value;
    }
    std::mutex mutex_;
    int quality_;
    int source_;
};

class NoWallpaper : public WallpaperActions {
public:
    void SetDesktopWallpaper(const Text&, int) override {}
    void ApplyWallpaper(const Text&) override {}
};

CycleEnvironment Environment() {
    static NoWallpaper wallpaper;
    CycleEnvironment environment;
    environment.dataFolder = DataFolder();
    environment.endpoints = SimulatorEndpoints();
    environment.wallpaper = &wallpaper;
    return environment;
}

void Cycle(benchmark::State& state) {
    int quality = static_cast<int>(state.range(0));
    int source = static_cast<int>(state.range(1));
    CycleEnvironment environment = Environment();
    QuietHost host(quality, source);
    for (auto _ : state) {
        RunRefreshCycle(quality, host, environment);
    }
    state.SetLabel(std::string(quality == 0 ? "fast " : "hd ") +
                   (source == 0 ? "FengYun-4A" : "Himawari-8"));
}
BENCHMARK(Cycle)
    ->ArgNames({"quality", "source"})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

size_t Collect(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// The five resources of an HD fetch, sequentially over one reused curl handle, then the four
// tiles decoded: what any implementation has to spend.
void Floor(benchmark::State& state) {
    int source = static_cast<int>(state.range(0));
    Endpoints endpoints = SimulatorEndpoints();
    std::vector<std::string> urls;
    if (source == 0) {
        urls.push_back(FengYunQueryUrl(endpoints.fy4aQueryServers[0]));
        for (const Text& url : FengYunTileUrls("20190812", "0345", endpoints.fy4aTileServers[0])) {
            urls.push_back(url);
        }
    } else {
        urls.push_back(HimawariIndexUrl(endpoints.himawariServers[0]));
        for (const Text& url : HimawariTileUrls(HimawariTileBase(endpoints.himawariServers[0]))) {
            urls.push_back(url);
        }
    }
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    curl_easy_setopt(curl.get(), CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(curl.get(), CURLOPT_SSL_VERIFYHOST, 0L);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &Collect);
    for (auto _ : state) {
        std::vector<std::string> bodies;
        for (const std::string& url : urls) {
            std::string body;
            curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
            curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
            curl_easy_perform(curl.get());
            bodies.push_back(std::move(body));
        }
        for (size_t i = 1; i < bodies.size(); ++i) {
            auto image = platform::DecodeImage(Bytes(bodies[i].begin(), bodies[i].end()));
            benchmark::DoNotOptimize(image);
        }
    }
    state.SetLabel(source == 0 ? "FengYun-4A: query + 4 tiles, decode"
                               : "Himawari-8: index + 4 tiles, decode");
}
BENCHMARK(Floor)->ArgName("source")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Bytes held through operator new (every picture buffer and the downloaded body), and their
// high-water mark since the last reset: resident memory alone hides what the allocator reuses.
std::atomic<long long> heapLive{0};
std::atomic<long long> heapPeak{0};

void ResetHeapPeak() {
    heapPeak = heapLive.load();
}

// Linux: the process's resident memory now, and the high-water mark since the last reset.
long StatusKiB(const char* field) {
    std::FILE* status = std::fopen("/proc/self/status", "r");
    if (!status) {
        return 0;
    }
    char line[256];
    long value = 0;
    const size_t length = std::strlen(field);
    while (std::fgets(line, sizeof line, status)) {
        if (std::strncmp(line, field, length) == 0) {
            value = std::atol(line + length);
        }
    }
    std::fclose(status);
    return value;
}

void ResetPeakMemory() {
    if (std::FILE* refs = std::fopen("/proc/self/clear_refs", "w")) {
        std::fputs("5", refs); // resets VmHWM to the present VmRSS
        std::fclose(refs);
    }
}

// An HD FengYun-4B cycle with a picture of the real size (10992 x 11912, about 16 MB of JPEG):
// list, download, decode at one eighth, cut, frame and scale to 1280 x 960. The counters are the
// JPEG's size and how far the process's resident memory rose above where it stood before the
// cycle (the simulator's copy of the JPEG is made before and not counted).
void FengYun4bHdCycle(benchmark::State& state) {
    Simulator().SetFy4bPicture(satsim::Fy4bPicture::Large);
    CycleEnvironment environment = Environment();
    environment.endpoints.fy4bImageServers = {Simulator().Address(Endpoint::Fy4bImage)};
    environment.utcNow = [] { return std::int64_t{1565583300}; };
    QuietHost host(1, 0);
    long peakExtraKiB = 0;
    long long heapExtra = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ResetPeakMemory();
        ResetHeapPeak();
        const long before = StatusKiB("VmRSS:");
        const long long heapBefore = heapLive.load();
        state.ResumeTiming();
        RunRefreshCycle(1, host, environment);
        peakExtraKiB = std::max(peakExtraKiB, StatusKiB("VmHWM:") - before);
        heapExtra = std::max(heapExtra, heapPeak.load() - heapBefore);
    }
    Simulator().SetFy4bPicture(satsim::Fy4bPicture::Small);
    Bytes jpeg = platform::ReadWholeFile(DataFolder() + "/vxmr_1.png").value_or(Bytes{});
    state.counters["rss_peak_extra_MiB"] = peakExtraKiB / 1024.0;
    state.counters["heap_peak_extra_MiB"] = heapExtra / 1048576.0;
    state.counters["picture_side"] = jpeg.size() > 26 ? jpeg[18] | jpeg[19] << 8 : 0;
    state.SetLabel("hd FengYun-4B, 10992 x 11912 JPEG");
}
BENCHMARK(FengYun4bHdCycle)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Its floor: the same JPEG fetched by a plain curl handle and decoded at one eighth, top square.
void FengYun4bFloor(benchmark::State& state) {
    Simulator().SetFy4bPicture(satsim::Fy4bPicture::Large);
    const std::string url =
        Simulator().Address(Endpoint::Fy4bImage) + Simulator().Fy4bNewestPicturePath();
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    curl_easy_setopt(curl.get(), CURLOPT_SSL_VERIFYPEER, 0L);
    curl_easy_setopt(curl.get(), CURLOPT_SSL_VERIFYHOST, 0L);
    curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, &Collect);
    curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
    size_t size = 0;
    for (auto _ : state) {
        std::string body;
        curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &body);
        curl_easy_perform(curl.get());
        size = body.size();
        auto image = platform::DecodeJpegTopSquare(Bytes(body.begin(), body.end()), 1024);
        benchmark::DoNotOptimize(image);
    }
    Simulator().SetFy4bPicture(satsim::Fy4bPicture::Small);
    state.counters["jpeg_MB"] = size / 1e6;
    state.SetLabel("FengYun-4B: 10992 x 11912 JPEG download, decode at 1/8");
}
BENCHMARK(FengYun4bFloor)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// A user-interface loop: every millisecond it ticks the runner, asks for a refresh and reads an
// option, as the window's timer and handlers would while a cycle runs on the worker. The
// counter is the longest single pass of that loop.
void UiStall(benchmark::State& state) {
    int source = static_cast<int>(state.range(0));
    CycleEnvironment environment = Environment();
    QuietHost host(1, source);
    double longestMs = 0;
    for (auto _ : state) {
        RefreshRunner runner(host, environment);
        runner.Tick();
        while (runner.Running()) {
            auto start = std::chrono::steady_clock::now();
            runner.Tick();
            host.Quality();
            runner.Running();
            double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                    .count();
            longestMs = std::max(longestMs, ms);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    state.counters["longest_ui_pass_ms"] = longestMs;
    state.SetLabel(source == 0 ? "hd FengYun-4A on the worker" : "hd Himawari-8 on the worker");
}
BENCHMARK(UiStall)->ArgName("source")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Keeps each run's time and counters, to print the goals at the end.
class GoalReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            // With repetitions the goals are judged on the medians (reported after the
            // repetitions), never on a mean, a spread or the last repetition.
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") {
                continue;
            }
            Result& result = results[run.run_name.str()];
            result.ms = run.GetAdjustedRealTime();
            for (const auto& [name, counter] : run.counters) {
                result.counters[name] = counter.value;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    struct Result {
        double ms = 0;
        std::map<std::string, double> counters;
    };
    std::map<std::string, Result> results;

    void PrintGoals() {
        auto ms = [this](const std::string& prefix) {
            for (const auto& [name, result] : results) {
                if (name.rfind(prefix, 0) == 0) {
                    return result.ms;
                }
            }
            return 0.0;
        };
        std::printf("\n");
        for (const auto& [source, label] :
             {std::pair{"0", "FengYun-4A"}, std::pair{"1", "Himawari-8"}}) {
            const double hd = ms(std::string("Cycle/quality:1/source:") + source);
            const double floor = ms(std::string("Floor/source:") + source);
            if (hd > 0 && floor > 0) {
                std::printf("HD %s cycle %.1f ms, its fetch-and-decode floor %.1f ms: %.2f x "
                            "(goal: at most 1.5)\n",
                            label, hd, floor, hd / floor);
            }
        }
        for (const auto& [name, result] : results) {
            const auto stall = result.counters.find("longest_ui_pass_ms");
            if (stall != result.counters.end()) {
                std::printf("%s: longest user-interface pass %.4f ms (goal: under 16)\n",
                            name.c_str(), stall->second);
            }
            const auto peak = result.counters.find("rss_peak_extra_MiB");
            if (peak != result.counters.end()) {
                std::printf("%s: peak extra resident memory %.1f MiB (goal: under 64)\n",
                            name.c_str(), peak->second);
            }
        }
    }
};

} // namespace
} // namespace vexmora

namespace {

void* CountedNew(std::size_t size) {
    void* p = std::malloc(size == 0 ? 1 : size);
    if (!p) {
        throw std::bad_alloc();
    }
    long long live = vexmora::heapLive += static_cast<long long>(malloc_usable_size(p));
    long long peak = vexmora::heapPeak.load();
    while (live > peak && !vexmora::heapPeak.compare_exchange_weak(peak, live)) {
    }
    return p;
}

void CountedDelete(void* p) noexcept {
    if (p) {
        vexmora::heapLive -= static_cast<long long>(malloc_usable_size(p));
        std::free(p);
    }
}

} // namespace

void* operator new(std::size_t size) {
    return CountedNew(size);
}
void* operator new[](std::size_t size) {
    return CountedNew(size);
}
void operator delete(void* p) noexcept {
    CountedDelete(p);
}
void operator delete[](void* p) noexcept {
    CountedDelete(p);
}
void operator delete(void* p, std::size_t) noexcept {
    CountedDelete(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    CountedDelete(p);
}

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    vexmora::GoalReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.PrintGoals();
    benchmark::Shutdown();
    return 0;
}
