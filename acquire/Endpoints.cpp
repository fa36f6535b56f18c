#include "acquire/Endpoints.h"

#include <optional>

#include "acquire/CompiledEndpoints.h"

namespace vexmora {
namespace {

bool IsAsciiLetterOrDigit(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Only the text is folded to lower case, so the prefix must already be lower case, as both schemes
// passed in are.
bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) {
        return false;
    }
    for (size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
        if (c != prefix[i]) {
            return false;
        }
    }
    return true;
}

// The text after "http://" or "https://"; nothing when it has neither scheme.
std::optional<std::string_view> AfterScheme(std::string_view text) {
    for (std::string_view scheme : {"http://", "https://"}) {
        if (StartsWithIgnoringCase(text, scheme)) {
            return text.substr(scheme.size());
        }
    }
    return std::nullopt;
}

bool IsHost(std::string_view host) {
    // A bracketed literal such as "[::1]" is checked only for letters, digits, ':' and '.' between
    // the brackets; the size above 2 refuses "[]".
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
        for (char c : host.substr(1, host.size() - 2)) {
            if (!(IsAsciiLetterOrDigit(c) || c == ':' || c == '.')) {
                return false;
            }
        }
        return true;
    }
    if (host.empty()) {
        return false;
    }
    for (char c : host) {
        if (!(IsAsciiLetterOrDigit(c) || c == '.' || c == '-' || c == '_')) {
            return false;
        }
    }
    return true;
}

bool IsPort(std::string_view port) {
    // At most five digits keeps the sum far inside a long. Leading zeros pass ("00080" is 80),
    // while "0" and "65536" fail.
    if (port.empty() || port.size() > 5) {
        return false;
    }
    long value = 0;
    for (char c : port) {
        if (c < '0' || c > '9') {
            return false;
        }
        value = value * 10 + (c - '0');
    }
    return value >= 1 && value <= 65535;
}

std::vector<Text> BasesOrNone(std::string_view base) {
    return base.empty() ? std::vector<Text>{} : std::vector<Text>{Text(base)};
}

std::vector<Text> Bases(std::string_view first, std::string_view more) {
    std::vector<Text> bases{Text(first)};
    for (Text& base : SplitAtSpaces(more)) {
        bases.push_back(std::move(base));
    }
    return bases;
}

} // namespace

bool IsServerBase(std::string_view text) {
    std::optional<std::string_view> rest = AfterScheme(text);
    if (!rest) {
        return false;
    }
    size_t slash = rest->find('/');
    std::string_view authority = rest->substr(0, slash);
    std::string_view path =
        slash == std::string_view::npos ? std::string_view() : rest->substr(slash);
    size_t colon = authority.rfind(':');
    if (colon != std::string_view::npos && authority.find(']', colon) == std::string_view::npos) {
        if (!IsPort(authority.substr(colon + 1))) {
            return false;
        }
        authority = authority.substr(0, colon);
    }
    if (!IsHost(authority)) {
        return false;
    }
    if (!path.empty() && path.back() == '/') {
        return false;
    }
    for (char c : path) {
        if (c <= ' ' || c > '~' || c == '?' || c == '#' || c == '"' || c == '\\') {
            return false;
        }
    }
    return true;
}

bool IsPageAddress(std::string_view text) {
    std::optional<std::string_view> rest = AfterScheme(text);
    if (!rest || rest->empty() || rest->front() == '/') {
        return false;
    }
    for (char c : *rest) {
        if (c <= ' ' || c == '\x7f' || c == '"' || c == '\\') {
            return false;
        }
    }
    return true;
}

std::vector<Text> SplitAtSpaces(std::string_view text) {
    std::vector<Text> pieces;
    Text piece;
    auto cut = [&] {
        if (!piece.empty()) {
            pieces.push_back(std::move(piece));
            piece.clear();
        }
    };
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == ' ' || c == '\t') {
            cut();
        } else if (c >= 0x81 && c <= 0xFE && i + 1 < text.size()) {
            // A double-byte character: only the full-width space separates.
            if (c == 0xA1 && static_cast<unsigned char>(text[i + 1]) == 0xA1) {
                cut();
            } else {
                // The lead and trail bytes are copied as one unit and the index skips the trail,
                // so a trail byte is never read as a separator on its own. A lead byte that is the
                // text's last byte falls through and is copied alone.
                piece.append(text.substr(i, 2));
            }
            ++i;
        } else {
            piece += text[i];
        }
    }
    // This final cut keeps a last piece that no separator followed. Example: "a", a tab, "b", a
    // full-width space and "c" give three pieces.
    cut();
    return pieces;
}

const Endpoints& CompiledEndpoints() {
    // A function-local static, built on the first call (the language runs that initialization once
    // even under concurrent calls) and returned as the same object afterwards. An empty FengYun-4B
    // setting gives no FengYun-4B base. The Himawari-8 list starts with the main server plus
    // "/himawari8", followed by the space-separated mirrors.
    static const Endpoints endpoints{
        BasesOrNone(compiled::kFy4bImageServer),
        {compiled::kFy4aImageServer},
        {compiled::kFy4aQueryServer},
        {compiled::kFy4aTileServer},
        Bases(Text(compiled::kHimawariServer) + "/himawari8", compiled::kHimawariMirrors),
        compiled::kFy4aSite,
        compiled::kHimawariSite,
        compiled::kUpdatePage,
    };
    return endpoints;
}

} // namespace vexmora
