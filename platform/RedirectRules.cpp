/*
 * Holds the redirect decisions the transports share: which statuses are followed, how Location is
 * read from a raw CR LF header block, and how the next hop's method and header lines change.
 * FollowRedirect edits the caller's method and line list in place.
 */
#include "platform/RedirectRules.h"

#include <algorithm>

namespace vexmora::platform {
namespace {

std::string_view HeaderName(std::string_view line) {
    const std::size_t colon = line.find(':');
    // A line without a colon has an empty name, which none of the names passed in here matches.
    return colon == std::string_view::npos ? std::string_view() : line.substr(0, colon);
}

void DropLines(std::vector<std::string>& lines, std::initializer_list<std::string_view> names) {
    std::erase_if(lines, [names](const std::string& line) {
        return std::any_of(names.begin(), names.end(), [&line](std::string_view name) {
            return EqualsIgnoringAsciiCase(HeaderName(line), name);
        });
    });
}

} // namespace

bool IsFollowedRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string RedirectLocation(std::string_view rawHeaders) {
    for (std::size_t begin = 0; begin < rawHeaders.size();) {
        std::size_t end = rawHeaders.find("\r\n", begin);
        if (end == std::string_view::npos) {
            end = rawHeaders.size();
        }
        const std::string_view line = rawHeaders.substr(begin, end - begin);
        if (EqualsIgnoringAsciiCase(HeaderName(line), "Location")) {
            // HeaderName matched, so the line has a colon; the value starts right after it.
            std::string_view value = line.substr(line.find(':') + 1);
            while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) {
                value.remove_prefix(1);
            }
            while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) {
                value.remove_suffix(1);
            }
            return std::string(value);
        }
        // Steps over the CR LF; after the last line begin passes the end and the loop stops.
        begin = end + 2;
    }
    return {};
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [&lower](char x, char y) { return lower(x) == lower(y); });
}

bool FollowRedirect(int status, bool sameOrigin, std::string& method,
                    std::vector<std::string>& headerLines) {
    if (!sameOrigin) {
        DropLines(headerLines, {"Cookie", "Referer", "Authorization"});
    }
    // A POST after 302 becomes GET and returns false; HEAD never changes, and 307 or 308 keep any
    // method.
    const bool toGet = method != "HEAD" &&
                       (status == 303 || ((status == 301 || status == 302) && method == "POST"));
    if (toGet) {
        method = "GET";
        DropLines(headerLines, {"Content-Type"});
    }
    return !toGet;
}

} // namespace vexmora::platform
