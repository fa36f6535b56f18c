#pragma once

#include <functional>

namespace vexmora::platform {

// Runs `work` on a thread of its own and serves this thread's events (painting, input, timers)
// until it has returned. Call on the user-interface thread; handlers may run meanwhile, so a
// caller that must not be entered twice guards itself.
void RunWithoutFreezing(const std::function<void()>& work);

} // namespace vexmora::platform
