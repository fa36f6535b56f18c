#include "acquire/TileMosaic.h"

#include <algorithm>
#include <future>
#include <system_error>

#include "acquire/PictureCheck.h"
#include "imaging/JoinImages.h"

namespace vexmora {
namespace {

// One tile: its download and, once decoded, whether it is a picture and went into its quarter.
struct Tile {
    Bytes download;
    bool done = false; // decoded, and read by this thread only from then on
    bool picture = false;
    bool placed = false;
};

// What the servers send, PNG or JPEG, is decoded straight into its quarter; a BMP tile goes
// through our own reader and is copied there.
void DecodeInto(TileCanvas& canvas, int quarter, Tile& tile) {
    const platform::CodecFormat format = platform::SniffCodecFormat(tile.download);
    if (format == platform::CodecFormat::Png || format == platform::CodecFormat::Jpeg) {
        const TileCanvas::Fit fit = canvas.Decode(quarter, tile.download, kMaxTileSide);
        tile.picture = fit != TileCanvas::Fit::NotAPicture;
        tile.placed = fit == TileCanvas::Fit::Placed;
        return;
    }
    const std::optional<platform::DecodedImage> decoded =
        DecodeDownloadedPicture(tile.download, kMaxTileSide);
    tile.picture = decoded.has_value();
    tile.placed = decoded && canvas.Place(quarter, *decoded);
}

// Tiles of different sizes leave background between them, which the general join paints: it
// gets the downloads decoded again. No server sends such tiles, so speed does not matter here.
Bytes JoinDownloads(const Tile (&tiles)[4]) {
    Bytes bmp[4];
    for (int i = 0; i < 4; ++i) {
        bmp[i] = DecodeToBmp(tiles[i].download, kMaxTileSide).value_or(Bytes());
    }
    return JoinTiles(bmp[0], bmp[1], bmp[2], bmp[3]);
}

// A tile decoded on the second core: at most one at a time.
class SecondCore {
public:
    SecondCore(TileCanvas& canvas, Tile (&tiles)[4]) : canvas_(canvas), tiles_(tiles) {}
    ~SecondCore() { Wait(); }

    // The quarter being decoded there, or -1. A tile that is finished counts as done here.
    int Busy() {
        if (pending_.valid() &&
            pending_.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
            Wait();
        }
        return quarter_;
    }
    // False when no thread could be started; the caller decodes the tile itself.
    bool Decode(int quarter) {
        try {
            pending_ = std::async(std::launch::async, DecodeInto, std::ref(canvas_), quarter,
                                  std::ref(tiles_[quarter]));
        } catch (const std::system_error&) {
            return false;
        }
        quarter_ = quarter;
        return true;
    }
    void Wait() {
        if (pending_.valid()) {
            pending_.get();
            tiles_[quarter_].done = true;
            quarter_ = -1;
        }
    }

private:
    TileCanvas& canvas_;
    Tile (&tiles_)[4];
    std::future<void> pending_;
    int quarter_ = -1;
};

} // namespace

Bytes FetchTileMosaic(const std::vector<Text>& tileUrls,
                      const std::function<Bytes(const Text& url)>& get, bool stopAtBadTile) {
    if (tileUrls.size() != 4) {
        return {};
    }
    // The requests go out one after the other. A tile that arrives while the second core is free
    // is decoded there, during the next download; one that arrives while it is busy is decoded
    // here. So no tile waits for two others, and the picture is whole soon after the last tile
    // has arrived: each tile is placed into its quarter as it is decoded.
    TileCanvas canvas;
    Tile tiles[4];
    SecondCore second(canvas, tiles); // declared after what its thread uses: waited for first
    for (int quarter = 0; quarter < 4; ++quarter) {
        // The second core's tile is finished before the one after the next is asked for, so a
        // damaged tile ends the requests one tile later at most.
        const int elsewhere = second.Busy();
        if (elsewhere >= 0 && elsewhere <= quarter - 2) {
            second.Wait();
        }
        if (stopAtBadTile && std::any_of(tiles, tiles + quarter,
                                         [](const Tile& t) { return t.done && !t.picture; })) {
            return {}; // another server follows: nothing more is asked of this one
        }
        Tile& tile = tiles[quarter];
        tile.download = get(tileUrls[static_cast<std::size_t>(quarter)]);
        if (stopAtBadTile && !PictureHeaderWithin(tile.download, kMaxTileSide)) {
            return {}; // an error page or a tile far too large
        }
        if (second.Busy() >= 0 || !second.Decode(quarter)) {
            DecodeInto(canvas, quarter, tile);
            tile.done = true;
            if (stopAtBadTile && !tile.picture) {
                return {};
            }
        }
    }
    second.Wait();
    const auto decoded = [](const Tile& t) { return t.picture; };
    if (!std::all_of(std::begin(tiles), std::end(tiles), decoded)) {
        return {};
    }
    const auto placed = [](const Tile& t) { return t.placed; };
    return std::all_of(std::begin(tiles), std::end(tiles), placed) ? canvas.TakeBmpBytes()
                                                                   : JoinDownloads(tiles);
}

} // namespace vexmora
