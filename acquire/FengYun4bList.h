#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "net/Text.h"

// The FengYun-4B image list: an "imagelist" of "image" elements, each with a time attribute
// "YYYY-MM-DD HH:MM (UTC)" (the start of the scan) and the picture's address in "url".
namespace vexmora {

struct FengYun4bListEntry {
    std::int64_t time = 0; // seconds since 1970-01-01 00:00 UTC
    Text url;              // as written, character references decoded
};

// Every image element with a readable time and a url, in document order.
std::vector<FengYun4bListEntry> ReadFengYun4bList(std::string_view xml);

// Seconds since 1970 UTC of "YYYY-MM-DD HH:MM (UTC)"; nothing for any other form or a date that
// does not exist.
std::optional<std::int64_t> ParseFengYun4bTime(std::string_view text);

// `url` resolved against the list's address: absolute (http or https), protocol-relative ("//"),
// absolute path or relative path. Nothing when it names another host or port than the list's, or
// is not a plain address (white space, quotes, backslashes, other schemes).
std::optional<Text> ResolveOnListHost(const Text& listUrl, std::string_view url);

// A list older than this is of a satellite that no longer sends: no picture.
inline constexpr std::int64_t kFengYun4bMaxAgeSeconds = 3 * 3600;

// The address of the newest entry's picture, whatever the order of the list; nothing when the
// list has no entry, the newest is more than kFengYun4bMaxAgeSeconds older than `now`, or its
// address is not on the list's host.
std::optional<Text> NewestFengYun4bPicture(std::string_view xml, const Text& listUrl,
                                           std::int64_t now);

} // namespace vexmora
