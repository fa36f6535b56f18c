#pragma once

#include <string_view>

#include "acquire/Endpoints.h"
#include "net/Text.h"

// The optional section "服务器" of the settings file: where the user points the program when a
// satellite server moves, without a new build. Read once at start, never written.
//
//   [服务器]
//   himawari=https://himawari8.nict.go.jp https://himawari.asia
//
// Keys (ASCII, letter case ignored): "fy4b-image", "fy4a-image", "fy4a-query", "fy4a-tile" and
// "himawari", each one or more bases separated by spaces; "fy4a-site", "himawari-site" and
// "update-page", each one address. A present key replaces the built-in list of its role; entries
// that are no valid base (or address) are skipped, and a key with none left keeps the built-in
// value.
namespace vexmora {

// The GBK name of the section.
const Text& ServerSection();

// `builtIn` with the section of the settings file's `content` applied.
Endpoints EndpointsWithServerSection(std::string_view content, const Endpoints& builtIn);

// CompiledEndpoints() with the section of the settings file applied; the built-in addresses
// when the file is missing or unreadable.
Endpoints LoadEndpoints(const Text& settingsFile);

} // namespace vexmora
