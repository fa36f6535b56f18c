#pragma once

#include "net/Text.h"

// Where a user's own data goes, for a program installed where the user cannot write. Paths are
// GBK with '/' separators, like every path of the program.
namespace vexmora::platform {

// The user's data folder, without a trailing '/': $XDG_DATA_HOME, or ~/.local/share when it is
// unset or not absolute (Linux); the roaming application data folder (Windows). Empty when
// neither can be found.
Text UserDataHome();

// True when the current user may create files in `folder` (an existing folder).
bool IsWritableFolder(const Text& folder);

} // namespace vexmora::platform
