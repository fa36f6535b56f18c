#pragma once

#include <functional>

#include "net/Text.h"

// The folder whose "data" folder holds the settings file and the pictures (the run directory of
// every path in Paths.h). A copy whose own folder is writable keeps everything beside the
// executable (a portable copy, and the only case on a machine where the user owns the program's
// folder). An installed copy, whose folder the user cannot write, keeps the same files, with the
// same names and bytes, under the user's data folder: $XDG_DATA_HOME/vexmora (default
// ~/.local/share/vexmora) on Linux. Decided once at start.
namespace vexmora {

struct ProgramHomeProbe {
    Text executableDirectory;
    Text userDataHome; // platform::UserDataHome()
    std::function<bool(const Text& folder)> isDirectory;
    std::function<bool(const Text& folder)> isWritable;
};

Text ChooseProgramHome(const ProgramHomeProbe& probe);

// With the running executable, the process's environment and the file system.
Text ProgramHome();

} // namespace vexmora
