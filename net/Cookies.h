#pragma once

#include <cstddef>
#include <string_view>

#include "net/Text.h"

// Cookie text carried from request to request: "name=value" pieces separated by "; ". Only
// names and values are kept; attributes (path, domain, expiry) are dropped.
namespace vexmora {

// The name=value parts of the raw response block's "Set-Cookie: " lines (name exactly in this
// case, a space after the colon), in the order of the lines, joined with "; ".
Text CollectSetCookies(std::string_view rawHeaders);

// What one merged cookie text may hold: as many cookies, and bytes, as a browser keeps for one
// site. The text is carried from answer to answer, so a server that sets a new name every time
// would otherwise grow it without end.
inline constexpr std::size_t kMaxMergedCookies = 50;
inline constexpr std::size_t kMaxMergedCookieBytes = 8192;

// Merges the cookies a response set into the cookies sent with it. Both arguments lose their
// spaces. The new pieces come first; old pieces whose name was not set again follow; a piece
// whose value is "deleted" disappears with its old value. Beyond kMaxMergedCookies pieces or
// kMaxMergedCookieBytes bytes the rest is left off, so the oldest cookies go first. The result
// is also stored into `oldCookies`.
Text MergeCookies(Text& oldCookies, Text& newCookies);

// The text before the first '=', trimmed; the whole piece trimmed when it has no '='.
Text CookieName(std::string_view piece);

// The pieces between separators without exact repeats, first one kept, joined with the
// separator. With an empty separator the pieces are the text's characters (CR LF counts as one).
Text RemoveDuplicates(std::string_view text, std::string_view separator = {});

} // namespace vexmora
