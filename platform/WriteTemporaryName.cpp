/*
 * Recognises the names WriteWholeFile gives its temporaries, so leftovers can be told apart.
 */
#include "platform/FileSystem.h"

namespace vexmora::platform {

bool IsWriteTemporaryName(std::string_view name) {
    constexpr size_t kSuffixLength = 6;
    // The last marker counts, so "a.vexmora-write-x.vexmora-write-Ab12cd" matches; a marker at 0
    // means an empty target name.
    const size_t marker = name.rfind(kWriteTemporaryMarker);
    if (marker == std::string_view::npos || marker == 0 ||
        name.size() != marker + kWriteTemporaryMarker.size() + kSuffixLength) {
        return false;
    }
    for (char c : name.substr(marker + kWriteTemporaryMarker.size())) {
        const bool letterOrDigit =
            (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (!letterOrDigit) {
            return false;
        }
    }
    return true;
}

} // namespace vexmora::platform
