#pragma once

namespace vexmora::platform {

// Blocks of a quarter megabyte and more (every picture buffer) come straight from the system and
// go back to it when freed, on every thread. Without this the C library raises that bound to the
// largest block freed so far, and the pictures of a refresh end up in heaps that keep their pages
// all day. Called once at start, before any picture is made.
void ReturnLargeBlocksWhenFreed();

// Hands the heaps' free pages back to the system. A refresh builds pictures of several megabytes
// and frees them; the program then sits idle for minutes, and memory it no longer uses should not
// count against it all that time. Called after each refresh and each re-frame.
void ReleaseFreedMemory();

} // namespace vexmora::platform
