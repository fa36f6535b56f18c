#include "platform/Memory.h"

#include <windows.h>

#include <malloc.h>

namespace vexmora::platform {

void KeepFreedMemoryForReuse() {
    // The low-fragmentation heap keeps freed blocks of each size class for the next request of
    // that size, so the many small allocations of a refresh reuse the pages of the last one.
    // (It is the default since Vista; asking again covers a process started with a debug heap.)
    // Blocks of about a megabyte and more always come straight from the system on Windows, and
    // no heap setting changes that.
    ULONG lowFragmentation = 2;
    const HANDLE heaps[] = {::GetProcessHeap(), reinterpret_cast<HANDLE>(_get_heap_handle())};
    for (HANDLE heap : heaps) {
        if (heap != nullptr) {
            ::HeapSetInformation(heap, HeapCompatibilityInformation, &lowFragmentation,
                                 sizeof lowFragmentation);
        }
    }
}

} // namespace vexmora::platform
