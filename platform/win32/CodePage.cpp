// Code page conversions over MultiByteToWideChar and WideCharToMultiByte. The system calls
// treat malformed input each in their own way (and differently from Windows version to
// version), so the input is first cut into well-formed runs and bad sequences here; only the
// runs reach the system, and each bad sequence becomes one replacement, as on Linux.

#include "platform/CodePage.h"

#include <windows.h>

#include <cstdint>

namespace vexmora::platform {
namespace {

constexpr UINT kGbkCodePage = 936;

// Length of the well-formed UTF-8 sequence at the start of `s`, or 0 when it is malformed
// (overlong forms, surrogates and values above U+10FFFF included).
size_t WellFormedUtf8Length(std::string_view s, char32_t& codePoint) {
    auto byte = [&s](size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = byte(0);
    size_t length = 0;
    char32_t value = 0;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        value = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        value = lead & 0x07;
    } else {
        return 0;
    }
    if (s.size() < length) {
        return 0;
    }
    for (size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) {
            return 0;
        }
        value = (value << 6) | (byte(i) & 0x3F);
    }
    static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < kSmallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
        return 0;
    }
    codePoint = value;
    return length;
}

// How many bytes a malformed UTF-8 sequence covers: its lead byte and the continuation bytes
// the lead byte asks for that are there.
size_t MalformedUtf8Length(std::string_view s) {
    auto lead = static_cast<unsigned char>(s[0]);
    size_t want = lead < 0x80           ? 1
                  : (lead >> 5) == 0x6  ? 2
                  : (lead >> 4) == 0xE  ? 3
                  : (lead >> 3) == 0x1E ? 4
                                        : 1;
    size_t n = 1;
    while (n < want && n < s.size() && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) {
        ++n;
    }
    return n;
}

std::wstring ToWide(UINT codePage, std::string_view bytes, DWORD flags) {
    if (bytes.empty()) {
        return {};
    }
    const int length = static_cast<int>(bytes.size());
    const int needed = MultiByteToWideChar(codePage, flags, bytes.data(), length, nullptr, 0);
    if (needed <= 0) {
        return {};
    }
    std::wstring wide(static_cast<size_t>(needed), L'\0');
    MultiByteToWideChar(codePage, flags, bytes.data(), length, wide.data(), needed);
    return wide;
}

std::string FromWide(UINT codePage, std::wstring_view wide, DWORD flags, const char* fallback) {
    if (wide.empty()) {
        return {};
    }
    const int length = static_cast<int>(wide.size());
    const int needed =
        WideCharToMultiByte(codePage, flags, wide.data(), length, nullptr, 0, fallback, nullptr);
    if (needed <= 0) {
        return {};
    }
    std::string bytes(static_cast<size_t>(needed), '\0');
    WideCharToMultiByte(codePage, flags, wide.data(), length, bytes.data(), needed, fallback,
                        nullptr);
    return bytes;
}

// UTF-16 of characters within the Basic Multilingual Plane to GBK: one "?" for each
// character GBK lacks, no look-alike substitutes.
std::string BmpToGbk(std::wstring_view wide) {
    return FromWide(kGbkCodePage, wide, WC_NO_BEST_FIT_CHARS, "?");
}

} // namespace

std::string Utf8ToGbkBytes(std::string_view utf8) {
    utf8 = utf8.substr(0, utf8.find('\0'));
    std::string gbk;
    gbk.reserve(utf8.size());
    // A run of well-formed characters of the Basic Multilingual Plane goes to the system in
    // one piece; GBK has nothing beyond that plane, so those characters become "?" here.
    size_t runStart = 0;
    auto flushRun = [&](size_t end) {
        if (end > runStart) {
            gbk += BmpToGbk(ToWide(CP_UTF8, utf8.substr(runStart, end - runStart), 0));
        }
    };
    size_t at = 0;
    while (at < utf8.size()) {
        char32_t codePoint = 0;
        const size_t length = WellFormedUtf8Length(utf8.substr(at), codePoint);
        if (length > 0 && codePoint <= 0xFFFF) {
            at += length;
            continue;
        }
        flushRun(at);
        at += length > 0 ? length : MalformedUtf8Length(utf8.substr(at));
        runStart = at;
        gbk += '?';
    }
    flushRun(at);
    return gbk;
}

std::string GbkToUtf8(std::string_view gbk) {
    static const std::wstring kReplacement(1, L'\xFFFD');
    // The common case, a text without a bad sequence, converts in one call.
    std::wstring wide = ToWide(kGbkCodePage, gbk, MB_ERR_INVALID_CHARS);
    if (wide.empty() && !gbk.empty()) {
        // Character by character: a lead byte with a proper trail byte is one character (one
        // replacement when the pair is not assigned); any other bad byte is one replacement.
        for (size_t at = 0; at < gbk.size();) {
            const auto lead = static_cast<unsigned char>(gbk[at]);
            size_t length = 1;
            if (lead >= 0x81 && lead <= 0xFE && at + 1 < gbk.size()) {
                const auto trail = static_cast<unsigned char>(gbk[at + 1]);
                if (trail >= 0x40 && trail <= 0xFE && trail != 0x7F) {
                    length = 2;
                }
            }
            const std::wstring one =
                ToWide(kGbkCodePage, gbk.substr(at, length), MB_ERR_INVALID_CHARS);
            wide += one.empty() ? kReplacement : one;
            at += length;
        }
    }
    return FromWide(CP_UTF8, wide, 0, nullptr);
}

} // namespace vexmora::platform
