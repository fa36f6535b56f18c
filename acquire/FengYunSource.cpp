/*
 * Builds the FengYun-4A addresses and fetches either the thumbnail or the four-tile mosaic,
 * failing over between the bases of each role through FailoverFetch. The HD path runs in a fixed
 * order. The query role first yields a date and a time, which then go into every tile address, and
 * the tile role is tried only after that. Both passes share one FailoverFetch.
 */
#include "acquire/FengYunSource.h"

#include "acquire/PictureCheck.h"
#include "acquire/TextsBetween.h"
#include "acquire/TileMosaic.h"
#include "net/TextHelpers.h"

namespace vexmora {
namespace {

constexpr const char* kThumbnailPath = "/CLOUDIMAGE/FY4A/THUMBNAIL/FY4A_AGRI_DISK_MTCC.jpg";

constexpr const char* kQuery =
    "/nsmc/v1/nsmc/image/animation/datatime/mongodb"
    "?dataCode=FY4A-_AGRI--_N_DISK_1047E_L1C_MTCC_MULT_NOM_YYYYMMDDhhmmss_YYYYMMDDhhmmss_4000M_"
    "V0001.JPG&hourRange=3&isHaveNight=1&isCustomTime=false&endTime=2018-07-11+16%3A00%3A00";

// The placeholders 年月日, 时间戳 (twice) and 位置 are replaced before any request; the empty
// pair "&&" before ENDTIME is part of what the tile server is sent.
constexpr const char* kTileTemplate =
    "/mongoTile_DSS/NOM/TileServer.php"
    "?layer=PRODUCT&PRODUCT=FY4A-_AGRI--_N_DISK_1047E_L1C_MTCC_MULT_NOM_YYYYMMDDhhmmss_"
    "YYYYMMDDhhmmss_4000M_V0001.JPG&DATE=年月日&TIME=时间戳&&ENDTIME=时间戳&SERVICE=WMS&"
    "VERSION=1.1.1&REQUEST=GetMap&FORMAT=image%2Fjpeg&TRANSPARENT=true&LAYERS=satellite&"
    "NOTILE=BLACK&TILED=true&WIDTH=256&HEIGHT=256&SRS=EPSG%3A11111&STYLES=&BBOX=位置";

// Tiles 1 to 4: top left, top right, bottom left, bottom right.
constexpr const char* kBoxes[] = {"-5500%2C0%2C0%2C5500", "0%2C0%2C5500%2C5500",
                                  "-5500%2C-5500%2C0%2C0", "0%2C-5500%2C5500%2C0"};

constexpr const char* kDateMarker = "{\"dataDate\":\"";
constexpr const char* kTimeMarker = "dataTime\":\"";
constexpr const char* kClosingMarker = "\"";

} // namespace

Text FengYunThumbnailUrl(const Text& base) {
    return base + kThumbnailPath;
}

Text FengYunQueryUrl(const Text& base) {
    return base + kQuery;
}

Text FengYunTileTemplate(const Text& date, const Text& time, const Text& base) {
    // The date and the time are put in here, while "位置" stays in place so that FengYunTileUrls can
    // copy the template once per box.
    return base + ReplaceMany(kTileTemplate, std::nullopt, 1, true, "年月日", date, "时间戳", time);
}

std::vector<Text> FengYunTileUrls(const Text& date, const Text& time, const Text& base) {
    Text tileTemplate = FengYunTileTemplate(date, time, base);
    std::vector<Text> urls;
    for (const char* box : kBoxes) {
        urls.push_back(ReplaceText(tileTemplate, "位置", box));
    }
    return urls;
}

bool ReadFengYunDataTime(const Text& answer, Text& date, Text& time) {
    std::vector<Text> dates;
    std::vector<Text> times;
    TextsBetween(answer, kDateMarker, kClosingMarker, dates);
    TextsBetween(answer, kTimeMarker, kClosingMarker, times);
    // Only the last date and the last time count, each taken without regard to the other. A date
    // over the limit is refused before it can lengthen the four tile addresses.
    if (dates.empty() || times.empty() || dates.back().size() > kMaxFengYunDateLength) {
        return false;
    }
    date = dates.back();
    // Only the first four characters of the time go into the tile addresses.
    time = TextLeft(times.back(), 4);
    return true;
}

Bytes FetchFengYunThumbnail(const Endpoints& endpoints, LastServers* last,
                            const FetchLimits& limits) {
    FailoverFetch fetch(limits, last);
    Bytes thumbnail;
    fetch.TryEach(ServerRole::Fy4aImage, endpoints.fy4aImageServers, [&](const Text& base, bool) {
        // Each base's answer replaces the one before it, and KeepThumbnail, which receives it by
        // reference, decides whether the search stops.
        thumbnail = fetch.Get(FengYunThumbnailUrl(base));
        return KeepThumbnail(thumbnail);
    });
    return thumbnail;
}

Bytes FetchFengYunHd(const Endpoints& endpoints, LastServers* last, const FetchLimits& limits) {
    FailoverFetch fetch(limits, last);
    Text date;
    Text time;
    // The tiles are asked for the newest time the first answering query service names.
    bool dated = fetch.TryEach(
        ServerRole::Fy4aQuery, endpoints.fy4aQueryServers, [&](const Text& base, bool) {
            // The answer is turned into GBK before it is read, because ReadFengYunDataTime expects
            // GBK. An empty or unreadable answer reads as no date, and the next query base is
            // tried.
            return ReadFengYunDataTime(Utf8ToGbk(fetch.Get(FengYunQueryUrl(base))), date, time);
        });
    // Without a date and a time no tile address can be built, so no tile server is contacted.
    if (!dated) {
        return {};
    }
    Bytes picture;
    fetch.TryEach(ServerRole::Fy4aTile, endpoints.fy4aTileServers,
                  [&](const Text& base, bool lastBase) {
                      // Every tile base gets the same date and time. The flag is true for each
                      // base except the last, and each tile url is fetched through the shared
                      // FailoverFetch.
                      picture = FetchTileMosaic(
                          FengYunTileUrls(date, time, base),
                          [&fetch](const Text& url) { return fetch.Get(url); }, !lastBase);
                      return !picture.empty();
                  });
    return picture;
}

} // namespace vexmora
