#include "shell/ProgramHome.h"

#include "platform/FileSystem.h"
#include "platform/UserData.h"
#include "shell/Paths.h"

namespace vexmora {

Text ChooseProgramHome(const ProgramHomeProbe& probe) {
    // A data folder beside the executable is used when it can be written, whoever made it;
    // otherwise the executable's folder must be writable for one to be made there.
    const Text besideExecutable = DataFolder(probe.executableDirectory);
    const bool portable = probe.isDirectory(besideExecutable)
                              ? probe.isWritable(besideExecutable)
                              : probe.isWritable(probe.executableDirectory);
    if (portable || probe.userDataHome.empty()) {
        return probe.executableDirectory;
    }
    return probe.userDataHome + "/vexmora";
}

Text ProgramHome() {
    ProgramHomeProbe probe;
    probe.executableDirectory = RunDirectory();
    probe.userDataHome = platform::UserDataHome();
    probe.isDirectory = platform::IsDirectory;
    probe.isWritable = platform::IsWritableFolder;
    return ChooseProgramHome(probe);
}

} // namespace vexmora
