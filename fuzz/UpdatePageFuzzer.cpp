// The update page reader, on the page as fetched (UTF-8, turned into GBK first) and as raw
// bytes.
#include <cstddef>
#include <cstdint>

#include "fuzz/FuzzCheck.h"
#include "net/TextHelpers.h"
#include "shell/UpdateCheck.h"

using namespace vexmora;

namespace {

// "）" in GBK: no text read from the page runs past its closing marker.
constexpr std::string_view kClosing = "\xA3\xA9";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const Bytes page(data, data + size);
    for (const Text& text : {Utf8ToGbk(page), TextFromBytes(page)}) {
        const UpdateInfo info = ReadUpdateInfo(text);
        for (const Text* field : {&info.latestVersion, &info.notice, &info.link}) {
            FUZZ_CHECK(field->size() < text.size() || field->empty());
            FUZZ_CHECK(FindText(*field, kClosing) == -1);
        }
    }
    return 0;
}
