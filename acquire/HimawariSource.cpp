/*
 * Fetches the latest Himawari full-disk picture, either as one thumbnail or as four tiles joined
 * into one. Each fetch first reads the date from the base's latest-image index, turns it into a
 * folder path, and then requests the picture files below that path on the same base.
 * FailoverFetch::TryEach walks the server bases; a lambda that returns false sends the whole
 * fetch, index included, on to the next base. The two public path helpers build their own
 * FailoverFetch with default limits and no remembered server.
 */
#include "acquire/HimawariSource.h"

#include "acquire/PictureCheck.h"
#include "acquire/TileMosaic.h"
#include "net/TextHelpers.h"

namespace vexmora {
namespace {

// Below a base; the public download server's base ends in "/himawari8".
constexpr const char* kIndexPath = "/img/FULL_24h/latest.json";
constexpr const char* kThumbnailBase = "/img/D531106/thumbnail/550/";
constexpr const char* kTileBase = "/img/D531106/2d/550/";
constexpr const char* kThumbnailEnding = "_0_0.png";
// Top left, top right, bottom left, bottom right.
constexpr const char* kTileEndings[] = {"_0_0.png", "_1_0.png", "_0_1.png", "_1_1.png"};

Text LatestDate(const Text& base, const FailoverFetch& fetch) {
    return ReadHimawariDate(fetch.Get(HimawariIndexUrl(base)));
}

Text ThumbnailPath(const Text& date) {
    return HimawariDatePath(date) + kThumbnailEnding;
}

Text TileBase(const Text& base, const FailoverFetch& fetch) {
    Text date = LatestDate(base, fetch);
    if (date.empty()) {
        return {};
    }
    // For example, a date of "2019-08-12 03:40:00" gives base +
    // "/img/D531106/2d/550/2019/08/12/034000", and HimawariTileUrls adds each ending to that.
    return base + kTileBase + HimawariDatePath(date);
}

} // namespace

Text HimawariIndexUrl(const Text& base) {
    return base + kIndexPath;
}

Text HimawariDatePath(const Text& date) {
    return ReplaceMany(date, std::nullopt, 1, true, "-", "/", " ", "/", ":", "");
}

Text ReadHimawariDate(const Bytes& index) {
    Text date = TextBetween(BytesToText(index), ":\"", "\"");
    return date.size() <= kMaxHimawariDateLength ? date : Text();
}

Text HimawariThumbnailPath(const Text& base) {
    // With no LastServers, which base answered is not recorded.
    return ThumbnailPath(LatestDate(base, FailoverFetch(FetchLimits{}, nullptr)));
}

Text HimawariTileBase(const Text& base) {
    return TileBase(base, FailoverFetch(FetchLimits{}, nullptr));
}

Bytes FetchHimawariThumbnail(const Endpoints& endpoints, LastServers* last,
                             const FetchLimits& limits) {
    FailoverFetch fetch(limits, last);
    Bytes thumbnail;
    fetch.TryEach(ServerRole::Himawari, endpoints.himawariServers,
                  [&](const Text& base, bool lastBase) {
                      Text date = LatestDate(base, fetch);
                      if (date.empty() && !lastBase) {
                          return false; // the next base may know the date
                      }
                      // The last server is asked even without a date, as a single one is.
                      thumbnail = fetch.Get(base + kThumbnailBase + ThumbnailPath(date));
                      // A picture-like answer that KeepThumbnail refuses comes back empty, but an
                      // error page stays in `thumbnail`, so the last base's answer is returned as
                      // it came.
                      return KeepThumbnail(thumbnail);
                  });
    return thumbnail;
}

std::vector<Text> HimawariTileUrls(const Text& tileBase) {
    std::vector<Text> urls;
    for (const char* ending : kTileEndings) {
        urls.push_back(tileBase + ending);
    }
    return urls;
}

Bytes FetchHimawariHd(const Endpoints& endpoints, LastServers* last, const FetchLimits& limits) {
    FailoverFetch fetch(limits, last);
    Bytes picture;
    fetch.TryEach(ServerRole::Himawari, endpoints.himawariServers,
                  [&](const Text& base, bool lastBase) {
                      Text tileBase = TileBase(base, fetch);
                      // With no date there is no tile path, so this base is skipped without any
                      // tile request.
                      if (tileBase.empty()) {
                          return false;
                      }
                      picture = FetchTileMosaic(
                          HimawariTileUrls(tileBase),
                          [&fetch](const Text& url) { return fetch.Get(url); }, !lastBase);
                      // An empty mosaic means the tiles did not all arrive, so the next base
                      // repeats the index read and all four tiles.
                      return !picture.empty();
                  });
    return picture;
}

} // namespace vexmora
