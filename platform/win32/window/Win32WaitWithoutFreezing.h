#pragma once

#include <functional>

namespace vexmora::platform {

// Runs `work` on a thread of its own and serves this thread's window messages (painting,
// input, timers) until it has returned; an exception thrown by `work` is thrown again here.
// Call on the user-interface thread; handlers may run meanwhile, so a caller that must not be
// entered twice guards itself. A WM_QUIT that arrives meanwhile stops the serving, is kept for
// the caller's message loop, and the wait goes on without it.
void RunWithoutFreezing(const std::function<void()>& work);

} // namespace vexmora::platform
