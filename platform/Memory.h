#pragma once

namespace vexmora::platform {

// Hands the heap's free pages back to the system. A refresh builds pictures of several megabytes
// and frees them; the program then sits idle for minutes, and memory it no longer uses should not
// count against it all that time. Called after each refresh and each re-frame.
void ReleaseFreedMemory();

} // namespace vexmora::platform
