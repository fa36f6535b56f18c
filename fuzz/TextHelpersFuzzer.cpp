// The GBK text helpers every answer parser rests on, and TextsBetween, on arbitrary bytes and
// arguments (positions and counts below, inside and past the text).
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "acquire/TextsBetween.h"
#include "fuzz/FuzzCheck.h"
#include "net/TextHelpers.h"

using namespace vexmora;

namespace {

// The 1-based positions where a character starts (and one past the end).
std::set<int> CharacterStarts(std::string_view text) {
    // Steps two bytes over a lead byte and one otherwise, recording 1-based positions.
    std::set<int> starts;
    std::size_t i = 0;
    for (; i < text.size(); i += IsLeadByte(text[i]) ? 2 : 1) {
        starts.insert(static_cast<int>(i) + 1);
    }
    // When the last byte is a lead byte, the step takes i one past the end; min clamps it, so text
    // of size 3 with a lead byte at index 2 ends at position 4, not 5.
    starts.insert(static_cast<int>(std::min(i, text.size())) + 1);
    return starts;
}

// -1 means not found. Otherwise the match must lie inside the text, begin at a character start,
// and equal `what` byte for byte, or after ASCII case folding when ignoreCase is set.
void CheckFound(int at, std::string_view text, std::string_view what, bool ignoreCase,
                const std::set<int>& starts) {
    if (at == -1) {
        return;
    }
    FUZZ_CHECK(at >= 1 && static_cast<std::size_t>(at) - 1 + what.size() <= text.size());
    // A match never starts on the second byte of a double-byte character.
    FUZZ_CHECK(starts.count(at) == 1);
    if (!ignoreCase) {
        FUZZ_CHECK(text.substr(at - 1, what.size()) == what);
    } else {
        FUZZ_CHECK(ToLowerAscii(text.substr(at - 1, what.size())) == ToLowerAscii(what));
    }
}

std::string Join(const std::vector<Text>& pieces, std::string_view separator) {
    std::string joined;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0) {
            joined += separator;
        }
        joined += pieces[i];
    }
    return joined;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // FuzzedDataProvider takes strings from the front and integers and bools from the back; the
    // text is whatever remains in the middle.
    FuzzedDataProvider in(data, size);
    const std::string what = in.ConsumeRandomLengthString(12);
    const std::string with = in.ConsumeRandomLengthString(12);
    const std::string other = in.ConsumeRandomLengthString(12);
    const int length = static_cast<int>(size);
    // The range comes from the whole input's size, so start can fall below 1, inside the text or
    // past it.
    const int start = in.ConsumeIntegralInRange<int>(-2, length + 2);
    const int count = in.ConsumeIntegralInRange<int>(-2, 5);
    const bool ignoreCase = in.ConsumeBool();
    const bool keepLeft = in.ConsumeBool();
    const bool keepRight = in.ConsumeBool();
    const int maxLength = in.ConsumeIntegralInRange<int>(-1, 20);
    const std::string text = in.ConsumeRemainingBytesAsString();
    const std::set<int> starts = CharacterStarts(text);

    const int found = FindText(text, what, start, ignoreCase);
    CheckFound(found, text, what, ignoreCase, starts);
    // (An empty `what` is found at 1 whenever there is text to search.)
    if (found != -1 && start > 1 && !what.empty()) {
        FUZZ_CHECK(found >= start);
    }
    CheckFound(FindTextLast(text, what, ignoreCase), text, what, ignoreCase, starts);

    // Replacing a text by itself changes nothing; bytes before `start` are never touched.
    FUZZ_CHECK(ReplaceText(text, what, what, start, count, true) == text);
    const Text replaced = ReplaceText(text, what, with, start, count, !ignoreCase);
    // The prefix is compared only when start lies within the text.
    if (start >= 1 && static_cast<std::size_t>(start) <= text.size()) {
        FUZZ_CHECK(replaced.compare(0, start - 1, text, 0, start - 1) == 0);
    }
    // A count of 0 replaces nothing.
    if (count == 0) {
        FUZZ_CHECK(replaced == text);
    }

    // The pieces joined again give the text back (a trailing separator makes no piece).
    const std::vector<Text> pieces = SplitText(text, what);
    // Empty text gives no pieces, and any non-empty text gives at least one.
    FUZZ_CHECK(text.empty() == pieces.empty());
    if (!what.empty()) {
        const std::string joined = Join(pieces, what);
        FUZZ_CHECK(joined == text || joined + what == text);
    }

    const Text trimmed = TrimSpaces(text);
    FUZZ_CHECK(trimmed.size() <= text.size() && !StartsWithSpace(trimmed));
    FUZZ_CHECK(RemoveSpaces(text).size() <= text.size());
    FUZZ_CHECK(TextLeft(text, start).size() <= text.size());
    FUZZ_CHECK(TextRight(text, start).size() <= text.size());
    FUZZ_CHECK(TextMid(text, start, count * 3).size() <= text.size());
    FUZZ_CHECK(ToUpperAscii(text).size() == text.size());
    FUZZ_CHECK(ToLowerAscii(text).size() == text.size());
    (void)ToInteger(text);
    FUZZ_CHECK(BlankText(count).size() == static_cast<std::size_t>(std::max(count, 0)));
    // The round trip through bytes keeps the text up to its first NUL.
    FUZZ_CHECK(BytesToText(BytesFromText(text)) == text.substr(0, text.find('\0')));

    const Text between = TextBetween(text, what, with, start, ignoreCase);
    FUZZ_CHECK(between.size() <= text.size());
    FUZZ_CHECK(TextBefore(text, what, start, ignoreCase).size() <= text.size());
    (void)ReplaceMany(text, count == -2 ? std::nullopt : std::optional<int>(count),
                      start == -2 ? std::nullopt : std::optional<int>(start),
                      keepLeft ? std::optional<bool>(ignoreCase) : std::nullopt, what, with, with,
                      other, other, what, text.substr(0, 3), "", "", what);

    const Text gbk = Utf8ToGbk(text);
    FUZZ_CHECK(gbk.find('\0') == std::string::npos);

    // The list starts with an entry, so matching `entries` against the list size proves that
    // TextsBetween clears it.
    std::vector<Text> list{"left over"};
    const int entries = TextsBetween(text, what, with, list, ignoreCase, maxLength, other, "",
                                     keepLeft, keepRight, start);
    FUZZ_CHECK(entries >= 0 && static_cast<std::size_t>(entries) == list.size());
    const auto ascii = [](std::string_view marker) {
        return std::all_of(marker.begin(), marker.end(), [](char c) { return c > 0; });
    };
    for (const Text& entry : list) {
        // A positive maxLength bounds each entry strictly below it.
        FUZZ_CHECK(maxLength <= 0 || static_cast<int>(entry.size()) < maxLength);
        // An entry ends at the first right marker after its left one.
        if (!keepLeft && !keepRight && !with.empty() && ascii(what) && ascii(with)) {
            // Each entry starts with the prefix passed as `other`.
            FUZZ_CHECK(entry.compare(0, other.size(), other) == 0);
            FUZZ_CHECK(
                FindText(std::string_view(entry).substr(other.size()), with, 1, ignoreCase) == -1);
        }
    }
    // An entry can only be found when the left marker occurs somewhere in the text.
    if (entries > 0 && !what.empty() && !with.empty()) {
        FUZZ_CHECK(FindText(text, what, 1, ignoreCase) != -1);
    }
    return 0;
}
