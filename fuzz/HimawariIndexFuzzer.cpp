// The Himawari-8 latest-image index and the picture paths made from the date it names.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "acquire/HimawariSource.h"
#include "fuzz/FuzzCheck.h"

using namespace vexmora;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Text date = ReadHimawariDate(Bytes(data, data + size));
    FUZZ_CHECK(date.size() <= size && date.size() <= kMaxHimawariDateLength &&
               date.find('\0') == Text::npos);
    const Text path = HimawariDatePath(date);
    // (A byte of 0x80 or more takes the next byte with it, so the check is for ASCII dates.)
    const bool ascii = std::all_of(date.begin(), date.end(), [](char c) { return c > 0; });
    FUZZ_CHECK(!ascii || path.find_first_of("-: ") == Text::npos);
    const std::vector<Text> urls =
        HimawariTileUrls("http://himawari.example/img/D531106/2d/550/" + path);
    FUZZ_CHECK(urls.size() == 4);
    return 0;
}
