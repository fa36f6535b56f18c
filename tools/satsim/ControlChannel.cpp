/*
 * Converts the simulator's scenario enums to and from their wire names. It also writes and reads
 * the one-line JSON form of a recorded request, and percent-escapes query values. Each Parse
 * function walks its kAll array and compares against the matching Name function's text, so the
 * switch and the array together fix which names round-trip. RequestJson and ParseRequestJson are a
 * matched pair: the parser accepts only the exact key order, spacing and escapes the writer
 * produces, not JSON in general.
 */
#include "tools/satsim/ControlChannel.h"

#include <cstdio>
#include <cstdlib>

namespace vexmora::satsim {

namespace {

// Every Fy4bList value, in the order ParseFy4bList tries them; ParseFy4bList can return only
// values listed here.
constexpr Fy4bList kAllLists[] = {Fy4bList::Absolute,  Fy4bList::ProtocolRelative,
                                  Fy4bList::Relative,  Fy4bList::Shuffled,
                                  Fy4bList::Empty,     Fy4bList::Stale,
                                  Fy4bList::OtherHost, Fy4bList::BadTime};
constexpr Fy4bPicture kAllPictures[] = {Fy4bPicture::Small, Fy4bPicture::Large, Fy4bPicture::Cut};

std::string JsonEscape(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            char buffer[8];
            // The value c is at most 0xFF, so %04x always gives four hex digits; eight bytes hold
            // the six characters of the escape plus the terminator.
            std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
            out += buffer;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Reads what JsonEscape wrote, from the opening quote at `at`; moves `at` past the closing one.
bool ReadString(const std::string& line, size_t& at, std::string& out) {
    if (at >= line.size() || line[at] != '"') {
        return false;
    }
    out.clear();
    for (++at; at < line.size(); ++at) {
        char c = line[at];
        if (c == '"') {
            ++at;
            return true;
        }
        if (c != '\\') {
            out += c;
            continue;
        }
        // A backslash as the last character of the line is a cut-off escape, so the string fails.
        if (++at >= line.size()) {
            return false;
        }
        // Only a u escape carries a code; any other escaped character, such as a quote or a
        // backslash, stands for itself.
        if (line[at] == 'u') {
            if (at + 4 >= line.size()) {
                return false;
            }
            std::string hex = line.substr(at + 1, 4);
            char* end = nullptr;
            long code = std::strtol(hex.c_str(), &end, 16);
            if (*end || code > 0xFF) {
                return false;
            }
            out += static_cast<char>(code);
            // Leaves at on the last hex digit; the loop's ++at then steps past it.
            at += 4;
        } else {
            out += line[at];
        }
    }
    // The line ended before a closing quote.
    return false;
}

bool Expect(const std::string& line, size_t& at, const std::string& text) {
    // compare clamps the length at the end of line, so a tail shorter than text fails the match.
    if (line.compare(at, text.size(), text) != 0) {
        return false;
    }
    at += text.size();
    return true;
}

} // namespace

const char* Fy4bListName(Fy4bList list) {
    switch (list) {
    case Fy4bList::Absolute:
        return "absolute";
    case Fy4bList::ProtocolRelative:
        return "protocol-relative";
    case Fy4bList::Relative:
        return "relative";
    case Fy4bList::Shuffled:
        return "shuffled";
    case Fy4bList::Empty:
        return "empty";
    case Fy4bList::Stale:
        return "stale";
    case Fy4bList::OtherHost:
        return "other-host";
    case Fy4bList::BadTime:
        return "bad-time";
    }
    return "?";
}

const char* Fy4bPictureName(Fy4bPicture picture) {
    switch (picture) {
    case Fy4bPicture::Small:
        return "small";
    case Fy4bPicture::Large:
        return "large";
    case Fy4bPicture::Cut:
        return "cut";
    }
    return "?";
}

bool ParseFy4bList(const std::string& name, Fy4bList& out) {
    for (Fy4bList list : kAllLists) {
        if (name == Fy4bListName(list)) {
            out = list;
            return true;
        }
    }
    return false;
}

bool ParseFy4bPicture(const std::string& name, Fy4bPicture& out) {
    for (Fy4bPicture picture : kAllPictures) {
        if (name == Fy4bPictureName(picture)) {
            out = picture;
            return true;
        }
    }
    return false;
}

std::string RequestJson(const RecordedRequest& request) {
    // Whole milliseconds since the clock's epoch; ParseRequestJson rebuilds the time_point from
    // this same count, so anything finer is dropped in a round trip.
    auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(request.received.time_since_epoch())
            .count();
    std::string out = "{\"time\":" + std::to_string(ms) + ",\"endpoint\":\"" +
                      JsonEscape(request.endpoint) + "\",\"method\":\"" +
                      JsonEscape(request.method) + "\",\"target\":\"" + JsonEscape(request.target) +
                      "\",\"headers\":[";
    // first puts commas only between pairs, giving [] for no headers and [["a","1"],["b","2"]] for
    // two.
    bool first = true;
    for (const auto& [name, value] : request.headers) {
        out += std::string(first ? "" : ",") + "[\"" + JsonEscape(name) + "\",\"" +
               JsonEscape(value) + "\"]";
        first = false;
    }
    return out + "]}";
}

bool ParseRequestJson(const std::string& line, RecordedRequest& out) {
    RecordedRequest request;
    size_t at = 0;
    if (!Expect(line, at, "{\"time\":")) {
        return false;
    }
    // Only digits are taken, with no sign; strtoll then reads that same span.
    size_t digits = at;
    while (at < line.size() && line[at] >= '0' && line[at] <= '9') {
        ++at;
    }
    if (at == digits) {
        return false;
    }
    request.received = std::chrono::system_clock::time_point(
        std::chrono::milliseconds(std::strtoll(line.c_str() + digits, nullptr, 10)));
    if (!Expect(line, at, ",\"endpoint\":") || !ReadString(line, at, request.endpoint) ||
        !Expect(line, at, ",\"method\":") || !ReadString(line, at, request.method) ||
        !Expect(line, at, ",\"target\":") || !ReadString(line, at, request.target) ||
        !Expect(line, at, ",\"headers\":[")) {
        return false;
    }
    // Each header is a two-string array; a comma after one is skipped if present, and the loop
    // stops at the first character that is not '['.
    while (at < line.size() && line[at] == '[') {
        std::string name;
        std::string value;
        ++at;
        if (!ReadString(line, at, name) || !Expect(line, at, ",") || !ReadString(line, at, value) ||
            !Expect(line, at, "]")) {
            return false;
        }
        request.headers.emplace_back(std::move(name), std::move(value));
        if (at < line.size() && line[at] == ',') {
            ++at;
        }
    }
    // Nothing may follow the closing ]}, so trailing text, including a line end, fails the whole
    // line.
    if (!Expect(line, at, "]}") || at != line.size()) {
        return false;
    }
    // out is written only on success, so a failed parse leaves the caller's record as it was.
    out = std::move(request);
    return true;
}

std::string QueryEscaped(const std::string& value) {
    std::string out;
    for (unsigned char c : value) {
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     c == '-' || c == '.' || c == '_' || c == '~';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            char buffer[4];
            // %%%02X gives a percent sign and two uppercase hex digits, e.g. a space becomes %20
            // and byte 0xC4 becomes %C4; four bytes hold those three characters and the
            // terminator.
            std::snprintf(buffer, sizeof buffer, "%%%02X", c);
            out += buffer;
        }
    }
    return out;
}

} // namespace vexmora::satsim
