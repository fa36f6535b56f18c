#pragma once

#include <optional>

#include "net/Text.h"
#include "platform/FileSystem.h"

namespace vexmora {

// The size "vxmr.png" is scaled to, by the `size` setting; 0 x 0 for an index outside 0..3.
struct CycleSize {
    int width = 0;
    int height = 0;
};
CycleSize CycleSizeFor(int size);

// The black strips put left and right of a square Earth picture so that it takes a 4:3 shape.
enum class PadStripKind {
    Fast550,        // 91 x 550, every fast picture
    FengYunHd1024,  // 170 x 1024, a FengYun-4A high-definition picture
    HimawariHd1100, // 183 x 1100, a Himawari-8 high-definition picture
};

// A PNG of 8-bit RGBA whose every pixel is opaque black, made once on first use.
const Bytes& PadStrip(PadStripKind kind);

// The names of the picture files in the data folder.
inline constexpr const char kDownloadedPictureName[] = "vxmr_1.png";
inline constexpr const char kWallpaperPictureName[] = "vxmr.png";

// `folder` (a GBK path) with exactly one trailing '/'.
Text WithTrailingSlash(const Text& folder);

// Frames the picture as strip, picture, strip (a picture of another height than the strip gets
// a black strip of the same shape at its own height) and scales that to `size` by block
// averaging: the 24-bit BMP that becomes "vxmr.png".
Bytes FramePicture(const Bytes& picture, const Bytes& strip, CycleSize size);

// FramePicture's bytes written beside dataFolder + "vxmr.png" as they are made, a few rows at a
// time, so that the framed picture is never held whole (nothing when the file cannot be
// written). CommitFramedPicture puts it in place atomically and gives the freed memory back;
// commits are serialised, so the worker's cycle and a size change on the user-interface thread
// never interleave them. A prepared picture dropped without a commit leaves "vxmr.png" as it was.
std::optional<platform::PendingFile> PrepareFramedPicture(const Bytes& picture, const Bytes& strip,
                                                          CycleSize size, const Text& dataFolder);
bool CommitFramedPicture(platform::PendingFile& pending);

// PrepareFramedPicture, then CommitFramedPicture.
bool PadAndScale(const Bytes& picture, const Bytes& strip, CycleSize size, const Text& dataFolder);

} // namespace vexmora
