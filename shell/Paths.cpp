#include "shell/Paths.h"

#include "platform/FileSystem.h"

namespace vexmora {

Text RunDirectory() {
    return platform::ExecutableDirectory();
}

Text DataFolder() {
    return DataFolder(RunDirectory());
}

Text DataFolder(const Text& runDirectory) {
    return runDirectory + "/data/";
}

Text SettingsFile() {
    return SettingsFile(RunDirectory());
}

Text SettingsFile(const Text& runDirectory) {
    return DataFolder(runDirectory) + "vxmr.ini";
}

bool EnsureDataFolder(const Text& runDirectory) {
    Text folder = DataFolder(runDirectory);
    if (!platform::IsDirectory(folder) && !platform::MakeDirectories(folder)) {
        return false;
    }
    // Only one copy runs (the guard came first), so no temporary here is still being written.
    platform::RemoveWriteLeftovers(folder);
    return true;
}

} // namespace vexmora
