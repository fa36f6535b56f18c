// Writes under faults a real system produces: a full disk, a read-only folder, a file-size
// limit, a process killed in the middle of a write. Each leaves the old file whole.

#include "platform/CodePage.h"
#include "platform/FileSystem.h"
#include "tests/support/IsolatedChild.h"
#include "tests/support/TempDir.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

namespace vexmora::platform {
namespace {

namespace fs = std::filesystem;

// The functions under test take GBK-encoded paths, so every path built with std::filesystem is
// converted here before it is handed over.
Text GbkPath(const fs::path& path) {
    return Utf8ToGbkBytes(path.string());
}

// The fixture is written with the standard library and not with WriteWholeFile, so the setup never
// depends on the write path being tested.
void WriteFile(const fs::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

// A failed read gives the marker "<unreadable>". That marker never equals any expected content, so
// an assertion fails with a readable message and never dereferences an empty optional.
std::string FileText(const fs::path& path) {
    const auto content = ReadWholeFile(GbkPath(path));
    return content ? TextFromBytes(*content) : std::string("<unreadable>");
}

// Lists one folder level, sorted so comparisons do not depend on directory order. Because
// "vxmr.png" is a prefix of its temporary's name, the target sorts first and its temporary second,
// which is why the tests look at names[1].
std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The cases mark out the accepted pattern: a non-empty target name, then ".vexmora-write-", then
// exactly six letters or digits with nothing after. Five or seven characters, a dash among them, a
// trailing ".bak" and an empty target name are each rejected.
TEST(WriteTemporaryName, OnlyOurExactPatternCounts) {
    struct Case {
        const char* name;
        bool ours;
    } cases[] = {
        {"vxmr.png.vexmora-write-Ab12Cd", true},
        {"vxmr.ini.vexmora-write-000000", true},
        {"\xD7\xC0.bmp.vexmora-write-zzzzzz", true}, // a GBK target name
        {"vxmr.png.Ab12Cd", false},                  // another program's mkstemp temporary
        {".vexmora-write-Ab12Cd", false},            // no target name
        {"vxmr.png.vexmora-write-Ab12C", false},     // five
        {"vxmr.png.vexmora-write-Ab12Cde", false},   // seven
        {"vxmr.png.vexmora-write-Ab-2Cd", false},
        {"vxmr.png.vexmora-write-Ab12Cd.bak", false},
        {"vxmr.png", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsWriteTemporaryName(c.name), c.ours) << c.name;
    }
}

// Only regular files directly in the folder whose names match are removed, and the count returned
// is how many went. A matching link or directory, a non-matching name and a matching file in a
// subfolder all stay. A trailing slash on the folder is accepted, and a missing folder gives 0.
TEST(WriteLeftovers, OnlyOurTemporariesInTheFolderItselfGo) {
    test::TempDir dir;
    const fs::path data = dir.path() / "data";
    fs::create_directories(data / "sub");
    const std::vector<std::string> ours = {"vxmr.png.vexmora-write-Ab12Cd",
                                           "vxmr.ini.vexmora-write-000000"};
    for (const auto& name : ours) {
        WriteFile(data / name, "half");
    }
    const std::vector<std::string> kept = {"vxmr.png",
                                           "vxmr.png.Ab12Cd",
                                           ".vexmora-write-Ab12Cd",
                                           "x.vexmora-write-abcdefg",
                                           "link.vexmora-write-abcdef",
                                           "dir.vexmora-write-abcdef",
                                           "sub"};
    WriteFile(data / "vxmr.png", "picture");
    WriteFile(data / "vxmr.png.Ab12Cd", "theirs");
    WriteFile(data / ".vexmora-write-Ab12Cd", "theirs");
    WriteFile(data / "x.vexmora-write-abcdefg", "theirs");
    WriteFile(dir.path() / "outside", "outside");
    // The link points outside data, so deleting through it or following it would change "outside";
    // the check below depends on that.
    fs::create_symlink(dir.path() / "outside", data / "link.vexmora-write-abcdef");
    fs::create_directory(data / "dir.vexmora-write-abcdef");
    WriteFile(data / "sub" / "vxmr.png.vexmora-write-Ab12Cd", "in a subfolder");

    EXPECT_EQ(RemoveWriteLeftovers(GbkPath(data) + "/"), 2);

    std::vector<std::string> expected = kept;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Names(data), expected);
    EXPECT_EQ(FileText(dir.path() / "outside"), "outside") << "a link is never followed";
    EXPECT_TRUE(fs::exists(data / "sub" / "vxmr.png.vexmora-write-Ab12Cd"));
    EXPECT_EQ(RemoveWriteLeftovers(GbkPath(dir.path() / "missing")), 0);
}

TEST(WriteLeftovers, AnotherUsersFileStays) {
    test::TempDir dir;
    const fs::path name = dir.path() / "vxmr.png.vexmora-write-Ab12Cd";
    WriteFile(name, "theirs");
    // Handing the file to another user id needs privilege. Where chown fails, the test is skipped
    // so that it cannot pass without checking anything.
    if (::chown(name.c_str(), 65534, 65534) != 0) {
        GTEST_SKIP() << "files cannot be given to another user here";
    }
    // The name matches the pattern, but the file belongs to another user, so it must not be
    // removed.
    EXPECT_EQ(RemoveWriteLeftovers(GbkPath(dir.path())), 0);
    EXPECT_TRUE(fs::exists(name));
}

// PrepareWholeFile writes the whole content to a temporary beside the target. Commit renames it
// over the target, and destroying it without a commit deletes the temporary.
TEST(PendingFile, AppearsOnlyWhenCommittedAndIsGoneWhenDropped) {
    test::TempDir dir;
    const fs::path target = dir.path() / "vxmr.png";
    WriteFile(target, "old");
    {
        // This one leaves scope without Commit, so its temporary is gone by the next check.
        std::optional<PendingFile> dropped = PrepareWholeFile(GbkPath(target), BytesFromText("x"));
        ASSERT_TRUE(dropped);
    }
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"vxmr.png"});

    std::optional<PendingFile> pending = PrepareWholeFile(GbkPath(target), BytesFromText("new"));
    ASSERT_TRUE(pending);
    EXPECT_EQ(FileText(target), "old") << "in place only when committed";
    const auto names = Names(dir.path());
    ASSERT_EQ(names.size(), 2u);
    EXPECT_TRUE(IsWriteTemporaryName(names[1])) << names[1];
    EXPECT_EQ(FileText(dir.path() / names[1]), "new") << "written whole beforehand";
    EXPECT_TRUE(pending->Commit());
    // The temporary has already been renamed, so a second Commit has nothing left to move.
    EXPECT_FALSE(pending->Commit()) << "once only";
    EXPECT_EQ(FileText(target), "new");
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"vxmr.png"});

    // A missing parent folder fails at prepare time, so no PendingFile exists to commit.
    EXPECT_FALSE(PrepareWholeFile(GbkPath(dir.path() / "missing" / "x"), BytesFromText("x")));
    // A rename that fails (a folder holds the name) deletes the temporary.
    fs::create_directory(dir.path() / "adir");
    // Prepare succeeds because the temporary goes into dir; only the rename onto the directory
    // fails, at Commit.
    std::optional<PendingFile> blocked =
        PrepareWholeFile(GbkPath(dir.path() / "adir"), BytesFromText("x"));
    ASSERT_TRUE(blocked);
    EXPECT_FALSE(blocked->Commit());
    EXPECT_EQ(Names(dir.path()), (std::vector<std::string>{"adir", "vxmr.png"}));
}

// A child killed by the kernel in the middle of the write (SIGXFSZ past its file-size limit,
// no core file): exactly what SIGKILL at that moment leaves.
TEST(WriteFaults, KilledMidWriteLeavesOldFileAndOneRecognisableTemporary) {
    test::TempDir dir;
    const fs::path target = dir.path() / "vxmr.png";
    WriteFile(target, "old picture");
    // This runs in a child because SIGXFSZ kills the whole process. RLIMIT_CORE of 0 keeps a core
    // file out of the folder, where it would spoil the name count. SIGXFSZ is reset to its default
    // so that it kills the child even if the parent ignores it.
    const test::ChildEnd end = test::RunInChild([&] {
        const rlimit noCore{0, 0};
        const rlimit small{4096, 4096};
        ::setrlimit(RLIMIT_CORE, &noCore);
        std::signal(SIGXFSZ, SIG_DFL);
        ::setrlimit(RLIMIT_FSIZE, &small);
        // The 100000 bytes far exceed the 4096-byte limit, so the kernel signals while the
        // temporary is being filled and the return is never reached.
        WriteWholeFile(GbkPath(target), Text(100000, 'n'));
        return 0;
    });
    ASSERT_EQ(end.signal, SIGXFSZ) << "the write was to be cut off in the middle";
    EXPECT_EQ(FileText(target), "old picture");
    const auto names = Names(dir.path());
    ASSERT_EQ(names.size(), 2u);
    EXPECT_TRUE(IsWriteTemporaryName(names[1])) << names[1];
    // Exactly 4096 bytes means the write stopped at the limit, leaving the truncated temporary
    // that a kill at that moment would leave.
    EXPECT_EQ(fs::file_size(dir.path() / names[1]), 4096u) << "a partial file was left";

    // The leftover is recognised by its name and removed, which gives a count of 1.
    EXPECT_EQ(RemoveWriteLeftovers(GbkPath(dir.path())), 1);
    EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"vxmr.png"});
}

// Each fault in a child: the write fails, the old file is whole and no temporary is left.
TEST(WriteFaults, FailedWritesKeepOldFileAndLeaveNoTemporary) {
    // Each cause runs inside the child, so the mounts, signal dispositions and limits it sets end
    // with the child and never reach the test process.
    struct Case {
        const char* fault;
        std::function<bool(const std::string& folder)> cause; // false: not available here
    } cases[] = {
        {"full disk (a 64 KiB tmpfs)",
         [](const std::string& folder) {
             // Private mounts keep the small disk out of sight of other processes. The old file is
             // written after mounting so that the target exists on the small disk itself.
             if (!test::UsePrivateMounts() || !test::MountSmallDisk(folder, 64 * 1024)) {
                 return false;
             }
             std::ofstream(folder + "/vxmr.png", std::ios::binary) << "old picture";
             return true;
         }},
        {"read-only folder",
         [](const std::string& folder) {
             return test::UsePrivateMounts() && test::MountReadOnly(folder);
         }},
        {"file-size limit, SIGXFSZ ignored",
         [](const std::string&) {
             // With SIGXFSZ ignored, crossing the limit makes the write return an error and does
             // not kill the process, so WriteWholeFile has to report the failure and clean up.
             std::signal(SIGXFSZ, SIG_IGN);
             const rlimit small{4096, 4096};
             return ::setrlimit(RLIMIT_FSIZE, &small) == 0;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        test::TempDir dir;
        const fs::path target = dir.path() / "vxmr.png";
        WriteFile(target, "old picture");
        // The child reports: 0 the write failed and all is well, 1 it succeeded, 2 the old
        // file changed, 3 a temporary was left.
        const test::ChildEnd end = test::RunInChild([&]() -> int {
            if (!c.cause(dir.path().string())) {
                return test::kFaultUnavailable;
            }
            // 1 << 20 bytes (1 MiB) overflows both the 64 KiB disk and the 4096-byte limit.
            if (WriteWholeFile(GbkPath(target), Text(1 << 20, 'n'))) {
                return 1;
            }
            if (FileText(target) != "old picture") {
                return 2;
            }
            // A count of one name means only the old file remains and no temporary was left.
            return Names(dir.path()).size() == 1 ? 0 : 3;
        });
        // An unavailable fault skips only its own case, so the remaining cases still run.
        if (end.exited && end.code == test::kFaultUnavailable) {
            std::cout << "[ SKIPPED  ] " << c.fault << ": not available here\n";
            continue;
        }
        EXPECT_TRUE(end.exited) << "killed by signal " << end.signal;
        EXPECT_EQ(end.code, 0);
        // This is checked again from the parent, which does not see the child's private mounts.
        EXPECT_EQ(FileText(target), "old picture");
    }
}

} // namespace
} // namespace vexmora::platform
