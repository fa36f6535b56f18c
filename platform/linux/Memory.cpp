#include "platform/Memory.h"

#include <malloc.h>

namespace vexmora::platform {

void ReleaseFreedMemory() {
    // Every arena, not just the top of the main heap: the refresh runs on a worker thread whose
    // arena holds most of the picture buffers.
    malloc_trim(0);
}

} // namespace vexmora::platform
