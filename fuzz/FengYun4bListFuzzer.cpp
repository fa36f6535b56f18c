// The FengYun-4B image list: its reader, the time attribute, the address resolution that keeps
// pictures on the list's host, and the choice of the newest fresh picture.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "acquire/FengYun4bList.h"
#include "fuzz/FuzzCheck.h"
#include "net/Url.h"

using namespace vexmora;

namespace {

const Text kListUrls[] = {
    "https://img.nsmc.org.cn/PORTAL/NSMC/XML/FY4B/list.xml",
    "http://127.0.0.1:8443/list.xml",
    "https://[::1]:8443/a/b/list.xml?x=1",
};

// "host:" with nothing after the colon names no port: both the resolver and the transport take
// the scheme's default for it.
bool NamesPort(const Text& url) {
    return UrlHost(url, true).size() > UrlHost(url, false).size() + 1;
}

// A picture address is only ever taken on the list's own server, read back with the parser the
// transport uses: the same host, and the same port, or each address at its scheme's default (the
// public list over https names its pictures with http).
void CheckOnListHost(const Text& listUrl, const Text& resolved) {
    FUZZ_CHECK(UrlHost(resolved, false) == UrlHost(listUrl, false));
    FUZZ_CHECK(UrlPort(resolved) == UrlPort(listUrl) ||
               (!NamesPort(resolved) && !NamesPort(listUrl)));
    // (A single quote is allowed in a URL path; a double quote or a backslash is not.)
    FUZZ_CHECK(resolved.find_first_of(" \t\r\n\"\\") == Text::npos);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view xml(reinterpret_cast<const char*>(data), size);
    const Text& listUrl = kListUrls[size % std::size(kListUrls)];

    const std::vector<FengYun4bListEntry> entries = ReadFengYun4bList(xml);
    std::int64_t newest = 0;
    for (const FengYun4bListEntry& entry : entries) {
        newest = std::max(newest, entry.time);
        if (const auto resolved = ResolveOnListHost(listUrl, entry.url)) {
            CheckOnListHost(listUrl, *resolved);
        }
    }
    (void)ParseFengYun4bTime(xml.substr(0, 40));
    // A clock near the newest entry: fresh and stale both come up.
    const std::int64_t now = newest + (size % 4 == 0 ? kFengYun4bMaxAgeSeconds + 1 : 60);
    if (const auto picture = NewestFengYun4bPicture(xml, listUrl, now)) {
        FUZZ_CHECK(!entries.empty() && size % 4 != 0);
        CheckOnListHost(listUrl, *picture);
    }
    return 0;
}
