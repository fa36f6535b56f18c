/*
 * Checks how UserDataHome picks the per-user data folder from HOME and XDG_DATA_HOME, and how
 * IsWritableFolder judges a folder by the current user's access.
 */
#include "platform/UserData.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDir.h"

namespace vexmora::platform {
namespace {

// XDG_DATA_HOME counts only when set to an absolute path. Unset, empty or relative, the folder is
// HOME followed by /.local/share.
TEST(UserDataTest, DataHomeFollowsTheBaseDirectoryRules) {
    const struct {
        const char* name;
        const char* dataHome; // nullptr: unset
        const char* expected;
    } cases[] = {
        {"set", "/srv/data", "/srv/data"},
        {"unset", nullptr, "/home/user/.local/share"},
        {"relative is ignored", "relative/data", "/home/user/.local/share"},
        {"empty is ignored", "", "/home/user/.local/share"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::ScopedEnvironment environment;
        environment.Set("HOME", "/home/user");
        if (c.dataHome) {
            environment.Set("XDG_DATA_HOME", c.dataHome);
        } else {
            environment.Unset("XDG_DATA_HOME");
        }
        EXPECT_EQ(UserDataHome(), c.expected);
    }
}

TEST(UserDataTest, WritableFolderIsTheUsersOwnAccess) {
    test::TempDir dir;
    EXPECT_TRUE(IsWritableFolder(dir.path().string()));
    EXPECT_FALSE(IsWritableFolder(dir.slashed() + "missing"));
    // Mode 0555 removes every write bit, which a non-root user cannot get past.
    if (geteuid() != 0) {
        // Root may write anywhere, so only an ordinary user sees a read-only folder as such.
        ASSERT_EQ(chmod(dir.path().c_str(), 0555), 0);
        EXPECT_FALSE(IsWritableFolder(dir.path().string()));
        // Restores write access so the folder is writable again after the check.
        chmod(dir.path().c_str(), 0755);
    }
}

} // namespace
} // namespace vexmora::platform
