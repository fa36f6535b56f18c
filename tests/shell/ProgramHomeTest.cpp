/*
 * Checks ChooseProgramHome against a fake probe of existing and writable folders. When the "data"
 * subfolder exists, its write permission decides. Otherwise the executable folder's permission
 * decides. Writable means the executable folder is the home, and not writable means a "vexmora"
 * folder under the user data home. With no user data home known, the executable folder is kept.
 */
#include "shell/ProgramHome.h"

#include <gtest/gtest.h>

#include <set>

namespace vexmora {
namespace {

TEST(ProgramHomeTest, BesideTheExecutableWhenWritableElseInTheUsersDataFolder) {
    const Text exe = "/opt/vexmora";
    const Text data = "/opt/vexmora/data/";
    const struct {
        const char* name;
        std::set<Text> folders;  // existing folders
        std::set<Text> writable; // folders the user may write
        Text userDataHome;
        Text home;
    } cases[] = {
        {"portable copy", {exe}, {exe}, "/home/u/.local/share", exe},
        {"data folder made by an administrator", {exe, data}, {data}, "/home/u/.local/share", exe},
        {"installed copy", {exe}, {}, "/home/u/.local/share", "/home/u/.local/share/vexmora"},
        {"read-only data folder",
         {exe, data},
         {exe},
         "/home/u/.local/share",
         "/home/u/.local/share/vexmora"},
        {"no user data folder known", {exe}, {}, "", exe},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramHomeProbe probe;
        probe.executableDirectory = exe;
        probe.userDataHome = c.userDataHome;
        // The set lookups need exact spellings, so the probe must ask about the data folder as
        // "/opt/vexmora/data/" with its trailing slash.
        probe.isDirectory = [&c](const Text& folder) { return c.folders.count(folder) > 0; };
        probe.isWritable = [&c](const Text& folder) { return c.writable.count(folder) > 0; };
        EXPECT_EQ(ChooseProgramHome(probe), c.home);
    }
}

} // namespace
} // namespace vexmora
