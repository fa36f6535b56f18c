/*
 * Fetches the FengYun-4B thumbnail or high-definition disk through FailoverFetch, base by base,
 * and returns either one as BMP bytes. Each attempt decodes its download, keeps the top square and
 * encodes the result again. When no base succeeds, the bytes left by the last attempt are
 * returned, and BmpOf has made those empty.
 */
#include "acquire/FengYun4bSource.h"

#include <optional>

#include "acquire/FengYun4bList.h"
#include "acquire/PictureCheck.h"
#include "imaging/BmpCodec.h"
#include "platform/ImageCodec.h"

namespace vexmora {
namespace {

constexpr const char* kThumbnailPath = "/CLOUDIMAGE/FY4B/AGRI/THUMBNAIL/FY4B_AGRI_DISK_GCLR.jpg";
constexpr const char* kListPath = "/PORTAL/NSMC/XML/FY4B/FY4B_AGRI_IMG_DISK_GCLR_NOM.xml";

// The top width x width rows: the disk without the strip of logos below it.
void CutToTopSquare(platform::DecodedImage& image) {
    // Keeps the first width rows of four-byte pixels, so 1000 x 1080 becomes 1000 x 1000.
    // shrink_to_fit asks for the memory of the cut rows to be released, though the standard does
    // not require it.
    if (image.height > image.width) {
        image.height = image.width;
        image.pixels.resize(static_cast<size_t>(image.width) * image.height * 4);
        image.pixels.shrink_to_fit();
    }
}

Bytes BmpOf(const std::optional<platform::DecodedImage>& image) {
    // Returns empty bytes when nothing was decoded, a side is zero or EncodeBmp gives no value;
    // the callers read empty as failure.
    if (!image || image->width < 1 || image->height < 1) {
        return {};
    }
    return EncodeBmp(*image).value_or(Bytes{});
}

} // namespace

Text FengYun4bThumbnailUrl(const Text& base) {
    return base + kThumbnailPath;
}

Text FengYun4bListUrl(const Text& base) {
    return base + kListPath;
}

Bytes FetchFengYun4bThumbnail(const Endpoints& endpoints, LastServers* last,
                              const FetchLimits& limits) {
    if (endpoints.fy4bImageServers.empty()) {
        return {};
    }
    FailoverFetch fetch(limits, last);
    Bytes picture;
    // The second argument, which FengYunSource.cpp uses to mark the last base, is not needed here.
    fetch.TryEach(ServerRole::Fy4bImage, endpoints.fy4bImageServers, [&](const Text& base, bool) {
        std::optional<platform::DecodedImage> image =
            DecodeDownloadedPicture(fetch.Get(FengYun4bThumbnailUrl(base)), kMaxThumbnailSide);
        if (image) {
            CutToTopSquare(*image);
        }
        picture = BmpOf(image);
        return !picture.empty();
    });
    return picture;
}

Bytes FetchFengYun4bHd(const Endpoints& endpoints, std::int64_t now, LastServers* last,
                       const FetchLimits& limits) {
    if (endpoints.fy4bImageServers.empty()) {
        return {};
    }
    FailoverFetch fetch(limits, last);
    Bytes picture;
    fetch.TryEach(ServerRole::Fy4bImage, endpoints.fy4bImageServers, [&](const Text& base, bool) {
        const Text listUrl = FengYun4bListUrl(base);
        // The list body is read as text in place. A failed or empty download yields no entries, so
        // the base counts as failed.
        const Bytes list = fetch.Get(listUrl);
        std::optional<Text> pictureUrl = NewestFengYun4bPicture(
            std::string_view(reinterpret_cast<const char*>(list.data()), list.size()), listUrl,
            now);
        if (!pictureUrl) {
            return false;
        }
        std::optional<platform::DecodedImage> image;
        {
            // About 16 MB; let go of as soon as it is decoded.
            const Bytes jpeg = fetch.Get(*pictureUrl);
            // The block ends the JPEG's lifetime before BmpOf encodes, so the compressed bytes and
            // the BMP are never held at the same time.
            image = platform::DecodeJpegTopSquare(jpeg, kFengYun4bHdMinSide);
        }
        picture = BmpOf(image);
        return !picture.empty();
    });
    return picture;
}

} // namespace vexmora
