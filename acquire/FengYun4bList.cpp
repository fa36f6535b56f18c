/*
 * Reads the FengYun-4B image list and picks the address of its picture. ReadFengYun4bList scans
 * the XML text tag by tag without a full parser, taking the time and url attributes of each image
 * element. ParseFengYun4bTime turns each time into seconds since 1970 UTC with a day count of its
 * own. NewestFengYun4bPicture then takes the newest entry and refuses a stale list, and
 * ResolveOnListHost resolves the entry's url against the list's address, accepting it only on the
 * same host and port.
 */
#include "acquire/FengYun4bList.h"

#include <algorithm>

namespace vexmora {
namespace {

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return Lower(x) == Lower(y); });
}

// Only the five named references are replaced; any other '&' is copied as is. Example: "a&amp;b"
// gives "a&b", with the index jumping to the reference's last byte.
Text DecodeReferences(std::string_view value) {
    static constexpr std::pair<std::string_view, char> kNames[] = {
        {"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    Text out;
    for (size_t i = 0; i < value.size(); ++i) {
        bool replaced = false;
        if (value[i] == '&') {
            for (const auto& [name, c] : kNames) {
                if (value.substr(i, name.size()) == name) {
                    out += c;
                    i += name.size() - 1;
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced) {
            out += value[i];
        }
    }
    return out;
}

// The value of the attribute `name` inside one tag's text (after the element name).
std::optional<Text> Attribute(std::string_view tag, std::string_view name) {
    // Walks the name=value pairs in order and returns the first whose name matches exactly, letter
    // case included. A value runs up to the matching quote, so the other kind of quote may appear
    // inside it.
    size_t i = 0;
    while (i < tag.size()) {
        while (i < tag.size() && (IsSpace(tag[i]) || tag[i] == '/')) {
            ++i;
        }
        size_t nameStart = i;
        while (i < tag.size() && !IsSpace(tag[i]) && tag[i] != '=' && tag[i] != '/') {
            ++i;
        }
        std::string_view attribute = tag.substr(nameStart, i - nameStart);
        while (i < tag.size() && IsSpace(tag[i])) {
            ++i;
        }
        // A name with no '=' after it is a valueless attribute; it is skipped, and the next round
        // starts where this one stopped.
        if (i >= tag.size() || tag[i] != '=') {
            if (attribute.empty()) {
                return std::nullopt;
            }
            continue; // an attribute without a value
        }
        ++i;
        while (i < tag.size() && IsSpace(tag[i])) {
            ++i;
        }
        if (i >= tag.size() || (tag[i] != '"' && tag[i] != '\'')) {
            return std::nullopt; // not XML
        }
        char quote = tag[i++];
        size_t end = tag.find(quote, i);
        if (end == std::string_view::npos) {
            return std::nullopt;
        }
        if (attribute == name) {
            return DecodeReferences(tag.substr(i, end - i));
        }
        i = end + 1;
    }
    return std::nullopt;
}

// Reads exactly `count` decimal digits at `at`. It is false when they run past the end or one is
// not a digit, and then `value` holds a partial result that the callers do not use.
bool Digits(std::string_view text, size_t at, size_t count, int& value) {
    if (at + count > text.size()) {
        return false;
    }
    value = 0;
    for (size_t i = at; i < at + count; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

// Days from 1970-01-01 to the given date of the proleptic Gregorian calendar.
std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    // Years are counted from March, so the leap day ends a year, and subtracting 399 makes the era
    // division round down for negative years. A trace for 1970-01-01: year becomes 1969, era 4,
    // yearOfEra 369, dayOfYear 306, dayOfEra 135080, and 4 * 146097 + 135080 - 719468 = 0.
    year -= month <= 2;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

int DaysInMonth(int year, int month) {
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

struct Address {
    std::string_view scheme; // "http" or "https", as written
    std::string_view host;
    std::string_view port; // empty: the scheme's default
    std::string_view path; // from the first '/', may be empty
};

std::optional<Address> SplitAddress(std::string_view url) {
    size_t colon = url.find("://");
    if (colon == std::string_view::npos) {
        return std::nullopt;
    }
    Address address;
    address.scheme = url.substr(0, colon);
    if (!SameIgnoringCase(address.scheme, "http") && !SameIgnoringCase(address.scheme, "https")) {
        return std::nullopt;
    }
    std::string_view rest = url.substr(colon + 3);
    size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    address.path = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    size_t portColon = authority.rfind(':');
    if (portColon != std::string_view::npos &&
        authority.find(']', portColon) == std::string_view::npos) {
        address.port = authority.substr(portColon + 1);
        authority = authority.substr(0, portColon);
    }
    address.host = authority;
    if (address.host.empty() || address.host.find('@') != std::string_view::npos) {
        return std::nullopt;
    }
    return address;
}

std::string_view EffectivePort(const Address& address) {
    if (!address.port.empty()) {
        return address.port;
    }
    return SameIgnoringCase(address.scheme, "https") ? "443" : "80";
}

bool IsPlainAddressText(std::string_view url) {
    // The byte is compared unsigned, so bytes above 0x7f pass while space and control characters
    // fail; '<' and '>' are refused as well.
    return !url.empty() && std::none_of(url.begin(), url.end(), [](char c) {
        return static_cast<unsigned char>(c) <= ' ' || c == '\x7f' || c == '"' || c == '\\' ||
               c == '<' || c == '>';
    });
}

} // namespace

std::optional<std::int64_t> ParseFengYun4bTime(std::string_view text) {
    // "YYYY-MM-DD HH:MM (UTC)"
    constexpr std::string_view kZone = " (UTC)";
    int year, month, day, hour, minute;
    // The length check comes first, so every fixed position and digit run read below lies inside
    // the text. "2024-03-05 07:30 (UTC)" is exactly 22 characters.
    if (text.size() != 16 + kZone.size() || text.substr(16) != kZone || text[4] != '-' ||
        text[7] != '-' || text[10] != ' ' || text[13] != ':' || !Digits(text, 0, 4, year) ||
        !Digits(text, 5, 2, month) || !Digits(text, 8, 2, day) || !Digits(text, 11, 2, hour) ||
        !Digits(text, 14, 2, minute)) {
        return std::nullopt;
    }
    // The day is checked against the real length of its month, so "2023-02-29" is refused. Hour
    // and minute cannot be negative, since they were read from digits.
    if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) || hour > 23 ||
        minute > 59) {
        return std::nullopt;
    }
    // Example: 1970-01-02 01:01 gives 1 * 86400 + 3600 + 60 = 90060.
    return DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
           hour * 3600 + minute * 60;
}

std::vector<FengYun4bListEntry> ReadFengYun4bList(std::string_view xml) {
    std::vector<FengYun4bListEntry> entries;
    size_t at = 0;
    while ((at = xml.find('<', at)) != std::string_view::npos) {
        // A comment is skipped whole, so an image element inside it is not read. An unterminated
        // comment or tag ends the scan and keeps the entries found before it.
        if (xml.substr(at, 4) == "<!--") {
            size_t end = xml.find("-->", at + 4);
            if (end == std::string_view::npos) {
                break;
            }
            at = end + 3;
            continue;
        }
        size_t end = xml.find('>', at);
        if (end == std::string_view::npos) {
            break;
        }
        std::string_view tag = xml.substr(at + 1, end - at - 1);
        at = end + 1;
        constexpr std::string_view kName = "image";
        // The element name must be exactly "image", followed by white space, '/' or the end of the
        // tag, so "imagelist" and the closing "/image" are passed over.
        if (tag.substr(0, kName.size()) != kName ||
            (tag.size() > kName.size() && !IsSpace(tag[kName.size()]) &&
             tag[kName.size()] != '/')) {
            continue;
        }
        tag.remove_prefix(kName.size());
        std::optional<Text> time = Attribute(tag, "time");
        std::optional<Text> url = Attribute(tag, "url");
        std::optional<std::int64_t> seconds = time ? ParseFengYun4bTime(*time) : std::nullopt;
        // An element that lacks either attribute, has an unreadable time or has an empty url is
        // left out, and the scan goes on.
        if (seconds && url && !url->empty()) {
            entries.push_back({*seconds, std::move(*url)});
        }
    }
    return entries;
}

std::optional<Text> ResolveOnListHost(const Text& listUrl, std::string_view url) {
    std::optional<Address> list = SplitAddress(listUrl);
    if (!list || !IsPlainAddressText(url)) {
        return std::nullopt;
    }
    // The origin keeps the list's port only when one is written, so a default port stays implicit
    // in the resolved address.
    const Text origin = Text(list->scheme) + "://" + Text(list->host) +
                        (list->port.empty() ? Text() : ":" + Text(list->port));
    Text resolved;
    if (url.substr(0, 2) == "//") {
        resolved = Text(list->scheme) + ":" + Text(url);
    } else if (url.find("://") != std::string_view::npos) {
        resolved = Text(url);
    } else if (url.front() == '/') {
        resolved = origin + Text(url);
    } else {
        // A relative url goes into the list's folder. For the path "/x/list.xml" the folder is
        // "/x/", giving origin + "/x/p.jpg". With no path, rfind gives npos, npos + 1 is 0, and
        // the folder falls back to "/".
        std::string_view folder = list->path.substr(0, list->path.rfind('/') + 1);
        resolved = origin + (folder.empty() ? Text("/") : Text(folder)) + Text(url);
    }
    std::optional<Address> picture = SplitAddress(resolved);
    // The resolved text is split again, so the scheme, host and port are judged the same way
    // whatever form the url had. Hosts compare without letter case, and an address with no path
    // names no picture.
    if (!picture || picture->path.empty() || !SameIgnoringCase(picture->host, list->host)) {
        return std::nullopt;
    }
    // The same server: the same port, or each at its scheme's default (the list over https may
    // name its pictures with http).
    const bool bothDefault = picture->port.empty() && list->port.empty();
    if (!bothDefault && EffectivePort(*picture) != EffectivePort(*list)) {
        return std::nullopt;
    }
    return resolved;
}

std::optional<Text> NewestFengYun4bPicture(std::string_view xml, const Text& listUrl,
                                           std::int64_t now) {
    std::vector<FengYun4bListEntry> entries = ReadFengYun4bList(xml);
    if (entries.empty()) {
        return std::nullopt;
    }
    // The first of equally new entries, so that a list in its usual order gives its first.
    auto newest = std::max_element(
        entries.begin(), entries.end(),
        [](const FengYun4bListEntry& a, const FengYun4bListEntry& b) { return a.time < b.time; });
    // A time ahead of `now` gives a negative difference and passes.
    if (now - newest->time > kFengYun4bMaxAgeSeconds) {
        return std::nullopt;
    }
    return ResolveOnListHost(listUrl, newest->url);
}

} // namespace vexmora
