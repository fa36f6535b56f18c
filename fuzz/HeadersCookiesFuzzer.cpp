// The request's header and cookie handling on arbitrary response header blocks and caller
// texts: CollectSetCookies, MergeCookies, RemoveDuplicates, NormalizeHeaderNames and the other
// header helpers, and the URL splitting that every address from outside goes through.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/FuzzCheck.h"
#include "net/Cookies.h"
#include "net/RequestHeaders.h"
#include "net/TextHelpers.h"
#include "net/Url.h"

using namespace vexmora;

namespace {

// An ASCII or full-width space standing as a character of its own (a byte of 0x80 or more takes
// the next byte with it, whatever that is).
bool HasSpace(std::string_view text) {
    for (std::size_t i = 0; i < text.size(); i += IsLeadByte(text[i]) ? 2 : 1) {
        if (StartsWithSpace(text.substr(i))) {
            return true;
        }
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    const std::string url = in.ConsumeRandomLengthString(200);
    Text oldCookies = in.ConsumeRandomLengthString(300);
    const std::string separator = in.ConsumeRandomLengthString(4);
    const int method = in.ConsumeIntegralInRange<int>(0, 2);
    const bool keepPort = in.ConsumeBool();
    const std::string block = in.ConsumeRemainingBytesAsString();

    Text newCookies = CollectSetCookies(block);
    const Text merged = MergeCookies(oldCookies, newCookies);
    FUZZ_CHECK(merged == oldCookies);
    FUZZ_CHECK(!HasSpace(newCookies));
    for (const Text& piece : SplitText(merged, ";")) {
        (void)CookieName(piece);
    }
    (void)RemoveDuplicates(block, separator);
    (void)RemoveDuplicates(block);

    // Every line kept has a name and a colon; none is made up.
    const Text normalized = NormalizeHeaderNames(block);
    const std::vector<Text> lines = SplitText(normalized, "\r\n");
    for (const Text& line : lines) {
        FUZZ_CHECK(line.find(':') != std::string::npos);
    }
    FUZZ_CHECK(normalized.size() <= block.size());
    FUZZ_CHECK(NormalizeHeaderNames(normalized) == normalized);
    const Text agent = AgentFromHeaders(block);
    FUZZ_CHECK(agent.find_first_of("\r\n") == std::string::npos);
    (void)TextAfterColon(block);
    (void)CapitalizeFirst(block);
    const Text completed = CompleteRequestHeaders(block, url, method);
    FUZZ_CHECK(completed.compare(0, block.size(), block) == 0);

    const Text host = UrlHost(url, keepPort);
    FUZZ_CHECK(ToLowerAscii(host) == host);
    const int port = UrlPort(url);
    FUZZ_CHECK(port >= 0);
    const Text path = UrlPath(url);
    FUZZ_CHECK(!path.empty() && path[0] == '/');
    return 0;
}
