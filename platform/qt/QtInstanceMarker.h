#pragma once

#include <memory>

#include "net/Text.h"
#include "platform/InstanceMarker.h"

namespace vexmora::platform {

// The marker of a running copy for one user's session: a lock file the copy holds for its whole
// life, beside a local socket through which a later copy asks for the window. Both live in
// $XDG_RUNTIME_DIR, or, when that is unset, in a folder of the user's own (mode 0700, named
// with the user id) under the temporary folder. `name` (GBK) names both files.
// Claim must be called on the user-interface thread: the socket's requests are served there.
// A lock left by a copy that was killed does not count. When no lock can be made at all (no
// usable folder), Claim lets this copy run without a marker.
std::unique_ptr<InstanceMarker> MakeInstanceMarker(const Text& name);

} // namespace vexmora::platform
