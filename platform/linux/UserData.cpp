/*
 * Picks the user data folder: an absolute $XDG_DATA_HOME, else <home>/.local/share, with home from
 * $HOME or the password database, all passed through Utf8ToGbkBytes.
 */
#include "platform/UserData.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

#include "platform/CodePage.h"
#include "platform/FileSystem.h"

namespace vexmora::platform {

Text UserDataHome() {
    // A relative $XDG_DATA_HOME is invalid and ignored, as every desktop program does.
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && data[0] == '/') {
        return Utf8ToGbkBytes(data);
    }
    const char* home = std::getenv("HOME");
    if (!home || home[0] != '/') {
        const passwd* entry = getpwuid(getuid());
        home = entry ? entry->pw_dir : nullptr;
    }
    if (!home || home[0] != '/') {
        // Empty when no absolute home can be found.
        return {};
    }
    return Utf8ToGbkBytes(home) + "/.local/share";
}

bool IsWritableFolder(const Text& folder) {
    // Creating files inside needs both write and search permission.
    return access(NativePath(folder).c_str(), W_OK | X_OK) == 0;
}

} // namespace vexmora::platform
