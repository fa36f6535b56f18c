#include "platform/Memory.h"

#include <windows.h>

#include <malloc.h>

namespace vexmora::platform {

void ReturnLargeBlocksWhenFreed() {
    // Nothing to do: the heap takes blocks of about half a megabyte and more straight from the
    // system and gives them back when they are freed.
}

void ReleaseFreedMemory() {
    // Blocks of a megabyte and more go straight back to the system when freed; compacting
    // decommits what the smaller ones left free in the process heap and the C runtime's heap.
    const HANDLE heaps[] = {::GetProcessHeap(), reinterpret_cast<HANDLE>(_get_heap_handle())};
    for (HANDLE heap : heaps) {
        if (heap != nullptr) {
            ::HeapCompact(heap, 0);
        }
    }
}

} // namespace vexmora::platform
