// The FengYun-4A data-time answer (after its UTF-8 to GBK conversion, as the source reads it)
// and the tile addresses built from the date and time it names.
#include <cstddef>
#include <cstdint>

#include "acquire/FengYunSource.h"
#include "fuzz/FuzzCheck.h"
#include "net/TextHelpers.h"

using namespace vexmora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Bytes body(data, data + size);
    for (const Text& answer : {Utf8ToGbk(body), TextFromBytes(body)}) {
        Text date = "unchanged";
        Text time = "unchanged";
        if (!ReadFengYunDataTime(answer, date, time)) {
            continue;
        }
        FUZZ_CHECK(time.size() <= 4 && date.size() <= kMaxFengYunDateLength);
        for (const Text& url : FengYunTileUrls(date, time, "http://tiles.example")) {
            FUZZ_CHECK(url.rfind("http://tiles.example/", 0) == 0);
        }
    }
    return 0;
}
