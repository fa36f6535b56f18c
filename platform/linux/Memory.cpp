#include "platform/Memory.h"

#include <malloc.h>

namespace vexmora::platform {

void ReturnLargeBlocksWhenFreed() {
    // A fixed threshold also stops the trim threshold from following it up.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
}

void ReleaseFreedMemory() {
    // Every arena, not just the top of the main heap: the refresh runs on a worker thread whose
    // arena holds most of the picture buffers.
    malloc_trim(0);
}

} // namespace vexmora::platform
