#pragma once

#include <string_view>
#include <vector>

#include "net/Text.h"

namespace vexmora {

// The addresses of the servers and pages the program talks to.
//
// Each server role has an ordered list of bases, tried in turn when one yields no picture
// (ServerFailover.h). A base is scheme://host[:port] (http or https), optionally followed by a
// path, without a trailing slash; the sources append their fixed paths to it. A Himawari-8 base
// is the folder that holds "img/": the public download server's is its host + "/himawari8".
struct Endpoints {
    // FengYun-4B thumbnail, image list and listed pictures, asked before FengYun-4A; empty in a
    // build against other FengYun-4A servers unless configured, so such builds ask FengYun-4A only.
    std::vector<Text> fy4bImageServers;
    std::vector<Text> fy4aImageServers; // FengYun-4A thumbnail
    std::vector<Text> fy4aQueryServers; // FengYun-4A data-time query
    std::vector<Text> fy4aTileServers;  // FengYun-4A map tiles
    std::vector<Text> himawariServers;  // Himawari-8 index, thumbnail and tiles
    Text fy4aSite;                      // web site opened from a FengYun-4A picture
    Text himawariSite;                  // web site opened from a Himawari-8 picture
    Text updatePage;                    // full address of the update page
};

// The addresses this build was configured with (the VEXMORA_* CMake variables): one base per
// role (none for FengYun-4B when its variable is empty), the Himawari-8 one with "/himawari8"
// added, and after it the servers the Himawari-8 images were reported at since when the build keeps
// the public download server.
const Endpoints& CompiledEndpoints();

// A base as described above: "http://" or "https://" (letter case ignored), a host of letters,
// digits, '.', '-' and '_' (or a bracketed IPv6 literal), an optional ":port" of 1..65535, then
// an optional path of printable ASCII without '?', '#', '"', '\' or a trailing '/'.
bool IsServerBase(std::string_view text);

// An http(s) address with a host and no white space, quote or backslash, as the pages are.
bool IsPageAddress(std::string_view text);

// The text cut at ASCII spaces, tabs and full-width spaces (GBK A1A1), empty pieces dropped.
std::vector<Text> SplitAtSpaces(std::string_view text);

} // namespace vexmora
