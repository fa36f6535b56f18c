// The refresh cycle's pixel work, on two sets of Himawari-8 tiles (550 x 550 PNG): "earth",
// photographic like the servers' (a few hundred kilobytes each), and "sim", the satellite
// simulator's:
//   DecodeFloor   the four tiles decoded once (what no pipeline can beat);
//   HdPipeline    what the program does from the tiles to "vxmr.png" at 1280 x 960: each tile
//                 decoded and placed into the joined picture as the source does it, the picture
//                 shared with the window, "vxmr_1.png" and "vxmr.png" written as the program
//                 writes them, and the freed memory given back;
//   FastPipeline  the same for a fast FengYun picture: the JPEG thumbnail scaled to 550 x 550,
//                 written, framed and scaled to 640 x 480;
//   Reframe1280   what a change of size to 1280 x 960 does on the user-interface thread:
//                 PadAndScale of a high-definition picture as a cycle leaves it (the FengYun-4A
//                 join of four 256-pixel tiles, the Himawari-8 join of four 550-pixel tiles, and
//                 a Himawari-8 join of four 1100-pixel tiles) into "vxmr.png".
// Each reports the peak of heap bytes taken by operator new during one run beyond what was held
// before it ("peak_MiB"; the codec libraries' own small malloc buffers are not counted). At the
// end the medians, the ratio of the HD pipeline to its floor and the goals are printed.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <new>
#include <string>

#include <benchmark/benchmark.h>

#include "acquire/PadAndScale.h"
#include "acquire/TileMosaic.h"
#include "imaging/BmpCodec.h"
#include "imaging/JoinImages.h"
#include "imaging/ScaleImage.h"
#include "platform/FileSystem.h"
#include "platform/ImageCodec.h"
#include "platform/Memory.h"
#include "tests/support/EarthPictures.h"
#include "tools/satsim/Pictures.h"

// Counting allocator: every block carries its size in a 16-byte prefix.
namespace {
std::atomic<std::int64_t> heapNow{0};
std::atomic<std::int64_t> heapPeak{0};

void* CountedAllocate(std::size_t size) {
    void* block = std::malloc(size + 16);
    if (!block) {
        throw std::bad_alloc();
    }
    *static_cast<std::size_t*>(block) = size;
    const std::int64_t now = heapNow += static_cast<std::int64_t>(size);
    std::int64_t peak = heapPeak.load();
    while (now > peak && !heapPeak.compare_exchange_weak(peak, now)) {
    }
    return static_cast<char*>(block) + 16;
}

void CountedFree(void* p) noexcept {
    if (p) {
        void* block = static_cast<char*>(p) - 16;
        heapNow -= static_cast<std::int64_t>(*static_cast<std::size_t*>(block));
        std::free(block);
    }
}
} // namespace

void* operator new(std::size_t size) {
    return CountedAllocate(size);
}
void* operator new[](std::size_t size) {
    return CountedAllocate(size);
}
void operator delete(void* p) noexcept {
    CountedFree(p);
}
void operator delete[](void* p) noexcept {
    CountedFree(p);
}
void operator delete(void* p, std::size_t) noexcept {
    CountedFree(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    CountedFree(p);
}

namespace vexmora {
namespace {

Bytes AsBytes(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

struct TileSet {
    Bytes tiles[4];
    std::size_t totalBytes = 0;
};

struct Fixtures {
    TileSet earth;   // photographic, like the servers' tiles
    TileSet sim;     // the simulator's
    Bytes thumbnail; // JPEG of the whole photographic disk, 1000 x 1000 like FengYun-4A's

    Fixtures() {
        for (int i = 0; i < 4; ++i) {
            earth.tiles[i] = test::EarthQuarterPng(i % 2, i / 2);
            earth.totalBytes += earth.tiles[i].size();
        }
        const satsim::RgbImage disk = satsim::RenderEarthDisk(1100);
        for (int i = 0; i < 4; ++i) {
            sim.tiles[i] =
                AsBytes(satsim::EncodePng(satsim::Crop(disk, i % 2 * 550, i / 2 * 550, 550, 550)));
            sim.totalBytes += sim.tiles[i].size();
        }
        thumbnail = *platform::EncodeJpeg(test::EarthQuarter(0, 0, 1000), 85);
    }

    const TileSet& Tiles(int which) const { return which == 0 ? earth : sim; }
};

const Fixtures& TheFixtures() {
    static const Fixtures fixtures;
    return fixtures;
}

const std::string& DataFolder() {
    static const std::string folder = [] {
        const auto path = std::filesystem::temp_directory_path() / "vexmora-imaging-bench";
        std::filesystem::create_directories(path);
        return path.string();
    }();
    return folder;
}

// The program's steps from the four downloaded tiles to "vxmr.png" (see RefreshCycle and the
// Himawari-8 source): the framing and the write of "vxmr.png"'s temporary run beside the write
// of "vxmr_1.png"; the wallpaper is left out.
bool HdPipeline(const TileSet& set) {
    // The tiles as the source gets them: one after the other, each decoded, then joined.
    const std::vector<Text> names = {"0", "1", "2", "3"};
    // The window shares the picture, as it does in the program.
    auto picture = std::make_shared<const Bytes>(FetchTileMosaic(
        names, [&set](const Text& name) { return set.tiles[name[0] - '0']; }, false));
    std::future<std::optional<platform::PendingFile>> framed = std::async([picture] {
        return PrepareFramedPicture(*picture, PadStrip(PadStripKind::HimawariHd1100),
                                    CycleSizeFor(3), DataFolder());
    });
    platform::WriteWholeFile(DataFolder() + "/" + kDownloadedPictureName, *picture,
                             platform::Durability::Remade);
    std::optional<platform::PendingFile> pending = framed.get();
    const bool written = pending && CommitFramedPicture(*pending);
    const bool shown = !picture->empty();
    picture.reset();
    platform::ReleaseFreedMemory();
    return written && shown;
}

bool FastPipeline(const Fixtures& f) {
    Bytes picture = ScaleImage(f.thumbnail, 550, 550, true);
    const auto shown = std::make_shared<const Bytes>(picture);
    std::future<std::optional<platform::PendingFile>> framed = std::async([&picture] {
        return PrepareFramedPicture(picture, PadStrip(PadStripKind::Fast550), CycleSizeFor(0),
                                    DataFolder());
    });
    platform::WriteWholeFile(DataFolder() + "/" + kDownloadedPictureName, picture,
                             platform::Durability::Remade);
    std::optional<platform::PendingFile> pending = framed.get();
    const bool written = pending && CommitFramedPicture(*pending);
    picture = Bytes();
    platform::ReleaseFreedMemory();
    return written && !shown->empty();
}

std::size_t DecodeFloor(const TileSet& set) {
    std::size_t pixels = 0;
    for (const Bytes& tile : set.tiles) {
        const auto image = DecodeAnyImage(tile);
        pixels += image ? image->pixels.size() : 0;
    }
    return pixels;
}

template <typename Work> void Measure(benchmark::State& state, Work work) {
    const Fixtures& f = TheFixtures();
    std::int64_t peak = 0;
    for (auto _ : state) {
        const std::int64_t before = heapNow.load();
        heapPeak = before;
        benchmark::DoNotOptimize(work(f));
        peak = std::max(peak, heapPeak.load() - before);
    }
    state.counters["peak_MiB"] = static_cast<double>(peak) / (1024.0 * 1024.0);
}

const char* TileLabel(int which) {
    return which == 0 ? "earth" : "sim";
}

void BM_DecodeFloor(benchmark::State& state) {
    const int which = static_cast<int>(state.range(0));
    Measure(state, [which](const Fixtures& f) { return DecodeFloor(f.Tiles(which)); });
    state.counters["tiles_KB"] =
        static_cast<double>(TheFixtures().Tiles(which).totalBytes) / 1000.0;
    state.SetLabel(TileLabel(which));
}
void BM_HdPipeline(benchmark::State& state) {
    const int which = static_cast<int>(state.range(0));
    Measure(state, [which](const Fixtures& f) { return HdPipeline(f.Tiles(which)); });
    state.SetLabel(TileLabel(which));
}
void BM_FastPipeline(benchmark::State& state) {
    Measure(state, FastPipeline);
}

// High-definition pictures joined from the fixture's tiles, each tile scaled to `tileSide` first.
Bytes JoinedPicture(const Fixtures& f, int tileSide) {
    Bytes tiles[4];
    for (int i = 0; i < 4; ++i) {
        tiles[i] = tileSide == 550 ? f.earth.tiles[i]
                                   : ScaleImage(f.earth.tiles[i], tileSide, tileSide, true);
    }
    return JoinImages(JoinImages(tiles[0], tiles[1], false), JoinImages(tiles[2], tiles[3], false),
                      true);
}

void BM_Reframe1280(benchmark::State& state) {
    const int tileSide = static_cast<int>(state.range(0));
    static std::map<int, Bytes> pictures;
    if (!pictures.count(tileSide)) {
        pictures[tileSide] = JoinedPicture(TheFixtures(), tileSide);
    }
    const Bytes& picture = pictures[tileSide];
    const PadStripKind strip =
        tileSide == 256 ? PadStripKind::FengYunHd1024 : PadStripKind::HimawariHd1100;
    Measure(state, [&](const Fixtures&) {
        return PadAndScale(picture, PadStrip(strip), CycleSizeFor(3), DataFolder());
    });
    std::string label = tileSide == 256 ? "FengYun-4A " : "Himawari-8 ";
    label += std::to_string(tileSide * 2);
    label += " x ";
    label += std::to_string(tileSide * 2);
    state.SetLabel(label);
}

BENCHMARK(BM_DecodeFloor)
    ->ArgName("tiles")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9);
BENCHMARK(BM_HdPipeline)
    ->ArgName("tiles")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9);
BENCHMARK(BM_FastPipeline)->Unit(benchmark::kMillisecond)->Repetitions(9);
BENCHMARK(BM_Reframe1280)
    ->ArgName("tile")
    ->Arg(256)
    ->Arg(550)
    ->Arg(1100)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

// Keeps the medians to print the ratio at the end.
class MedianReporter : public benchmark::ConsoleReporter {
public:
    // The function's name and its tile set, "BM_HdPipeline/earth".
    static std::string Key(const Run& run) {
        std::string key = run.run_name.function_name;
        const std::string& args = run.run_name.args;
        if (args.find("tiles:0") != std::string::npos) {
            key += "/earth";
        } else if (args.find("tiles:1") != std::string::npos) {
            key += "/sim";
        }
        return key;
    }
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.aggregate_name == "median") {
                medians[Key(run)] = run.GetAdjustedRealTime();
                const auto peak = run.counters.find("peak_MiB");
                if (peak != run.counters.end()) {
                    peaks[Key(run)] = peak->second.value;
                }
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> medians;
    std::map<std::string, double> peaks;
};

} // namespace
} // namespace vexmora

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    vexmora::TheFixtures();
    std::printf("medians are wall times; other work on the machine shows in them (see uptime)\n");
    vexmora::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto& m = reporter.medians;
    auto& p = reporter.peaks;
    std::printf("\n");
    for (const char* tiles : {"earth", "sim"}) {
        const std::string floor = std::string("BM_DecodeFloor/") + tiles;
        const std::string hd = std::string("BM_HdPipeline/") + tiles;
        if (m.count(floor) && m.count(hd)) {
            std::printf("%-5s tiles: decode floor %.2f ms, HD pipeline %.2f ms: %.2f x the floor "
                        "(goal: at most 1.5); peak extra heap %.1f MiB (goal: under 64)\n",
                        tiles, m[floor], m[hd], m[hd] / m[floor], p[hd]);
        }
    }
    if (m.count("BM_FastPipeline")) {
        std::printf("fast pipeline %.2f ms, peak extra heap %.1f MiB\n", m["BM_FastPipeline"],
                    p["BM_FastPipeline"]);
    }
    benchmark::Shutdown();
    return 0;
}
