/*
 * Turns raw response headers into cookie text and folds each response's cookies into the text
 * carried between requests. CollectSetCookies takes name=value parts from Set-Cookie lines.
 * MergeCookies splits both texts, lets new names shadow old ones, drops deleted pieces and
 * repeats, then trims to the merge bounds.
 */
#include "net/Cookies.h"

#include <algorithm>
#include <vector>

#include "net/TextHelpers.h"

namespace vexmora {
namespace {

constexpr std::string_view kSetCookie = "Set-Cookie:";
// Matched with ends_with, so "sid=deleted" goes while "deletedx=1" stays.
constexpr std::string_view kDeleted = "=deleted";

// The separator goes only between pieces: {"a","b"} with "; " gives "a; b", and no pieces give the
// empty text.
Text Join(const std::vector<Text>& pieces, std::string_view separator) {
    Text result;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0) {
            result += separator;
        }
        result += pieces[i];
    }
    return result;
}

// The single characters of a text: a byte of 0x81 or more takes the next byte with it, and a
// CR LF pair is one piece.
std::vector<Text> Characters(std::string_view text) {
    std::vector<Text> pieces;
    // A lead byte that is the text's last byte has no partner and stays a one-byte piece.
    for (std::size_t i = 0; i < text.size();) {
        std::size_t n = 1;
        if (i + 1 < text.size() &&
            (static_cast<unsigned char>(text[i]) >= 0x81 || text.substr(i, 2) == "\r\n")) {
            n = 2;
        }
        pieces.emplace_back(text.substr(i, n));
        i += n;
    }
    return pieces;
}

// The first pieces of a merged text that fit kMaxMergedCookies and kMaxMergedCookieBytes.
Text KeepWithinBounds(Text merged) {
    // Fast path: n pieces carry n-1 semicolons, so 50 pieces (49 of them) pass unchanged.
    if (merged.size() <= kMaxMergedCookieBytes &&
        static_cast<std::size_t>(std::count(merged.begin(), merged.end(), ';')) <
            kMaxMergedCookies) {
        return merged;
    }
    std::vector<Text> kept;
    std::size_t bytes = 0;
    for (Text& piece : SplitText(merged, "; ")) {
        // The "; " before every piece but the first counts: pieces of 10 and 5 bytes make 10 + 2 +
        // 5 = 17.
        const std::size_t grown = bytes + (kept.empty() ? 0 : 2) + piece.size();
        // Stops at the first piece that does not fit, so even short later pieces are left off; a
        // first piece over the byte bound leaves the result empty.
        if (kept.size() == kMaxMergedCookies || grown > kMaxMergedCookieBytes) {
            break;
        }
        bytes = grown;
        kept.push_back(std::move(piece));
    }
    return Join(kept, "; ");
}

} // namespace

Text CollectSetCookies(std::string_view rawHeaders) {
    std::vector<Text> cookies;
    for (const Text& piece : SplitText(rawHeaders, "\r\n")) {
        if (TextBefore(piece, ": ") != "Set-Cookie") {
            continue;
        }
        // The name=value part ends at the first attribute.
        Text cookie = FindText(piece, ";") != -1
                          ? TrimSpaces(TextBetween(piece, kSetCookie, ";"))
                          : TrimSpaces(std::string_view(piece).substr(kSetCookie.size()));
        // "Set-Cookie: ; path=/" sets nothing: an empty piece would only confuse a merge.
        if (!cookie.empty()) {
            cookies.push_back(std::move(cookie));
        }
    }
    return Join(cookies, "; ");
}

Text MergeCookies(Text& oldCookies, Text& newCookies) {
    oldCookies = RemoveSpaces(oldCookies);
    newCookies = RemoveSpaces(newCookies);
    std::vector<Text> working;
    // With spaces gone, "; " is a plain ';', and the empty piece a doubled or trailing ';' leaves
    // is skipped.
    for (Text& piece : SplitText(newCookies, ";")) {
        if (!piece.empty()) {
            working.push_back(std::move(piece));
        }
    }
    for (Text& piece : SplitText(oldCookies, ";")) {
        if (piece.empty()) {
            continue;
        }
        const Text name = CookieName(piece);
        // Checked against everything kept so far, new pieces and earlier old ones, so of old
        // pieces sharing a name only the first stays.
        const bool setAgain = std::any_of(working.begin(), working.end(), [&](const Text& kept) {
            return CookieName(kept) == name;
        });
        if (!setAgain) {
            working.push_back(std::move(piece));
        }
    }
    // Runs after the shadowing, so a new "x=deleted" has already kept the old x out and now goes
    // itself.
    std::erase_if(working, [](const Text& piece) { return piece.ends_with(kDeleted); });
    oldCookies = KeepWithinBounds(RemoveDuplicates(Join(working, "; "), "; "));
    return oldCookies;
}

Text CookieName(std::string_view piece) {
    const int equals = FindText(piece, "=");
    return TrimSpaces(equals == -1 ? piece : piece.substr(0, static_cast<std::size_t>(equals) - 1));
}

Text RemoveDuplicates(std::string_view text, std::string_view separator) {
    const std::vector<Text> pieces =
        separator.empty() ? Characters(text) : SplitText(text, separator);
    std::vector<Text> kept;
    for (const Text& piece : pieces) {
        if (std::find(kept.begin(), kept.end(), piece) == kept.end()) {
            kept.push_back(piece);
        }
    }
    return Join(kept, separator);
}

} // namespace vexmora
