/*
 * Tests the Windows file functions, which take GBK paths with '/' separators and must create, read
 * and delete files under the matching Unicode names. CorePath turns a real folder into such a
 * path, and results are checked both through the functions under test and directly with
 * std::filesystem. A whole-file write replaces the file through a temporary that is never left
 * behind, whether the write succeeds, fails or meets a reader holding the file. Special folders
 * come back as GBK with '/' separators and one trailing slash.
 */
#include "platform/FileSystem.h"
#include "platform/SpecialFolder.h"
#include "platform/win32/WideText.h"
#include "tests/support/TempDir.h"

#include <windows.h>
#undef DeleteFile

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

namespace vexmora::platform {
namespace {

namespace fs = std::filesystem;

// "桌面背景图片.bmp" in GBK, as the core hands file names over.
const Text kGbkName = "\xD7\xC0\xC3\xE6\xB1\xB3\xBE\xB0\xCD\xBC\xC6\xAC.bmp";
// This is the wide name that kGbkName must produce on disk.
const std::wstring kWideName = L"\u684C\u9762\u80CC\u666F\u56FE\u7247.bmp";

// A folder as the core names it: GBK, '/' separators.
Text CorePath(const fs::path& folder) {
    // The wide path is converted to GBK first, and then each backslash is turned into '/'.
    Text path = win32::WideToGbk(folder.wstring());
    for (char& c : path) {
        if (c == '\\') {
            c = '/';
        }
    }
    return path;
}

Text CorePath(const test::TempDir& dir, const Text& name) {
    return CorePath(dir.path()) + "/" + name;
}

TEST(WinFileSystem, GbkNamesBecomeUnicodeNamesOnDisk) {
    test::TempDir dir;
    // A Chinese folder too: the system's ANSI code page (1252 here) could name neither.
    const Text folder = CorePath(dir, "\xCA\xFD\xBE\xDD"); // "数据"
    ASSERT_TRUE(MakeDirectories(folder));
    EXPECT_TRUE(fs::is_directory(dir.path() / L"\u6570\u636E"));
    const Text path = folder + "/" + kGbkName;
    ASSERT_TRUE(WriteWholeFile(path, Text("BM")));
    EXPECT_TRUE(fs::exists(dir.path() / L"\u6570\u636E" / kWideName));
    EXPECT_TRUE(FileExists(path));
    EXPECT_FALSE(IsDirectory(path));
    auto content = ReadWholeFile(path);
    ASSERT_TRUE(content.has_value());
    EXPECT_EQ(TextFromBytes(*content), "BM");
    const std::u8string native = (dir.path() / L"\u6570\u636E" / kWideName).u8string();
    // NativePath is expected to give the UTF-8 form of the Unicode path, so the u8string is copied
    // byte for byte into a std::string to compare.
    EXPECT_EQ(NativePath(path), std::string(native.begin(), native.end()));
    EXPECT_TRUE(DeleteFile(path));
    EXPECT_FALSE(FileExists(path));
    EXPECT_FALSE(ReadWholeFile(path).has_value());
    // Deleting a file that no longer exists reports failure.
    EXPECT_FALSE(DeleteFile(path));
}

TEST(WinFileSystem, WriteReplacesTheWholeFileAndLeavesNoTemporary) {
    test::TempDir dir;
    const Text path = CorePath(dir, "vxmr.ini");
    ASSERT_TRUE(WriteWholeFile(path, Text(100000, 'x')));
    // A long first write followed by a short one shows the file is replaced whole and not
    // overwritten in place with the old tail left.
    ASSERT_TRUE(WriteWholeFile(path, Bytes{'s', 'h', 'o', 'r', 't'}));
    EXPECT_EQ(TextFromBytes(*ReadWholeFile(path)), "short");
    // An empty write leaves an existing file of size 0.
    ASSERT_TRUE(WriteWholeFile(path, Text()));
    EXPECT_EQ(ReadWholeFile(path)->size(), 0u);
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path())) {
        ++entries;
    }
    EXPECT_EQ(entries, 1u);
}

TEST(WinFileSystem, AReaderHoldingTheFileSeesOldOrNewNeverHalf) {
    test::TempDir dir;
    const Text path = CorePath(dir, "vxmr.png");
    ASSERT_TRUE(WriteWholeFile(path, Text("old")));
    // Another program reading the picture, sharing it as viewers do. Whether the replace may
    // happen under it depends on the system (Wine refuses it); either way nothing is lost.
    HANDLE reader = ::CreateFileW((dir.path() / L"vxmr.png").c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    // Either outcome is accepted, but the content read back afterwards must match whichever one
    // happened.
    const bool replaced = WriteWholeFile(path, Text("new"));
    ::CloseHandle(reader);
    EXPECT_EQ(TextFromBytes(*ReadWholeFile(path)), replaced ? "new" : "old");
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path())) {
        ++entries;
    }
    // The count of 1 is vxmr.png itself.
    EXPECT_EQ(entries, 1u) << "no temporary file is left behind";
}

TEST(WinFileSystem, FailedWriteKeepsTheOldContentAndLeavesNothing) {
    test::TempDir dir;
    // A missing parent folder and an empty path both fail before anything is created.
    EXPECT_FALSE(WriteWholeFile(CorePath(dir, "missing-folder/vxmr.ini"), Text("x")));
    EXPECT_FALSE(WriteWholeFile("", Text("x")));
    const Text kept = CorePath(dir, "keep.ini");
    ASSERT_TRUE(WriteWholeFile(kept, Text("old")));
    // A folder where the file should be is not replaced.
    fs::create_directory(dir.path() / "adir");
    // A directory holding the target name makes the write fail and is left as it was.
    EXPECT_FALSE(WriteWholeFile(CorePath(dir, "adir"), Text("new")));
    EXPECT_TRUE(fs::is_directory(dir.path() / "adir"));
    EXPECT_FALSE(ReadWholeFile(CorePath(dir, "adir")).has_value());
    EXPECT_EQ(TextFromBytes(*ReadWholeFile(kept)), "old");
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path())) {
        ++entries;
    }
    // The two entries are keep.ini and adir.
    EXPECT_EQ(entries, 2u) << "no temporary file is left behind";
}

TEST(WinFileSystem, OnlyOurWriteLeftoversAreRemoved) {
    test::TempDir dir;
    const fs::path data = dir.path() / "data";
    fs::create_directories(data / "sub");
    for (const char* name : {"vxmr.png.vexmora-write-Ab12Cd", "vxmr.ini.vexmora-write-000000"}) {
        std::ofstream(data / name) << "half";
    }
    // The list is already sorted, to match the sorted names below. "vxmr.png.1234-5.tmp" has
    // another program's pattern and must stay.
    const std::vector<std::string> kept = {"dir.vexmora-write-abcdef", "sub", "vxmr.png",
                                           "vxmr.png.1234-5.tmp", "x.vexmora-write-abcdefg"};
    std::ofstream(data / "vxmr.png") << "picture";
    std::ofstream(data / "vxmr.png.1234-5.tmp") << "theirs";
    std::ofstream(data / "x.vexmora-write-abcdefg") << "theirs";
    fs::create_directory(data / "dir.vexmora-write-abcdef");
    std::ofstream(data / "sub" / "vxmr.png.vexmora-write-Ab12Cd") << "in a subfolder";

    // The trailing slash is accepted, and the two matching files directly in data are removed.
    EXPECT_EQ(RemoveWriteLeftovers(CorePath(data) + "/"), 2);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(data)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, kept);
    EXPECT_TRUE(fs::exists(data / "sub" / "vxmr.png.vexmora-write-Ab12Cd"));
    // A missing folder removes nothing and returns 0.
    EXPECT_EQ(RemoveWriteLeftovers(CorePath(dir.path() / "missing")), 0);
}

TEST(WinFileSystem, APendingFileAppearsOnlyWhenCommitted) {
    test::TempDir dir;
    const Text path = CorePath(dir, "vxmr.png");
    ASSERT_TRUE(WriteWholeFile(path, Text("old")));
    {
        std::optional<PendingFile> dropped = PrepareWholeFile(path, BytesFromText("x"));
        ASSERT_TRUE(dropped);
    }
    std::optional<PendingFile> pending = PrepareWholeFile(path, BytesFromText("new"));
    ASSERT_TRUE(pending);
    EXPECT_EQ(TextFromBytes(*ReadWholeFile(path)), "old");
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        names.push_back(entry.path().filename().string());
    }
    // The dropped PendingFile deleted its temporary when it left scope, so only the target and the
    // pending one's temporary remain.
    ASSERT_EQ(names.size(), 2u) << "the dropped one is gone, the pending one is there";
    std::sort(names.begin(), names.end());
    EXPECT_TRUE(IsWriteTemporaryName(names[1])) << names[1];
    EXPECT_TRUE(pending->Commit());
    // The temporary is already renamed, so a second Commit fails.
    EXPECT_FALSE(pending->Commit());
    EXPECT_EQ(TextFromBytes(*ReadWholeFile(path)), "new");
    size_t entries = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir.path())) {
        ++entries;
    }
    EXPECT_EQ(entries, 1u);
}

TEST(WinFileSystem, MakeDirectoriesCreatesEveryParent) {
    test::TempDir dir;
    // The trailing slash must not stop the last level from being created.
    const Text nested = CorePath(dir, "a/b/data/");
    EXPECT_FALSE(IsDirectory(nested));
    EXPECT_TRUE(MakeDirectories(nested));
    EXPECT_TRUE(IsDirectory(nested));
    EXPECT_TRUE(fs::is_directory(dir.path() / "a" / "b" / "data"));
    EXPECT_TRUE(MakeDirectories(nested)) << "an existing folder is fine";
    EXPECT_TRUE(MakeDirectories(CorePath(dir, "c\\d"))) << "backslashes separate too";
    EXPECT_TRUE(fs::is_directory(dir.path() / "c" / "d"));
    ASSERT_TRUE(WriteWholeFile(CorePath(dir, "file"), Text("x")));
    // A path that runs through an existing file cannot become a folder.
    EXPECT_FALSE(MakeDirectories(CorePath(dir, "file/sub")));
    EXPECT_FALSE(MakeDirectories(""));
}

TEST(WinFileSystem, ExecutableAndTemporaryFolders) {
    const Text exe = ExecutableDirectory();
    ASSERT_FALSE(exe.empty());
    // ExecutableDirectory has no trailing slash, while TempDirectory below has exactly one; both
    // use only '/'.
    EXPECT_NE(exe.back(), '/');
    EXPECT_EQ(exe.find('\\'), Text::npos);
    EXPECT_TRUE(FileExists(exe + "/platform_win32_tests.exe"));

    const Text temp = TempDirectory();
    ASSERT_GE(temp.size(), 2u);
    EXPECT_EQ(temp.back(), '/');
    EXPECT_NE(temp[temp.size() - 2], '/');
    EXPECT_EQ(temp.find('\\'), Text::npos);
    EXPECT_TRUE(IsDirectory(temp));
    // TempDirectory and the kTemporaryFolder special folder must agree.
    EXPECT_EQ(temp, SpecialFolderPath(kTemporaryFolder));
}

// Sets an environment variable for the scope of a test.
class ScopedVariable {
public:
    // GetEnvironmentVariableW returns 0 when the variable is absent. An existing value that fits
    // the buffer is saved, and whether one was saved is recorded in had_.
    ScopedVariable(const wchar_t* name, const std::wstring& value) : name_(name) {
        wchar_t old[4096];
        const DWORD length = ::GetEnvironmentVariableW(name, old, 4096);
        had_ = length > 0 && length < 4096;
        if (had_) {
            old_.assign(old, length);
        }
        ::SetEnvironmentVariableW(name, value.c_str());
    }
    // Restores the saved value, or deletes the variable with nullptr when none was saved.
    ~ScopedVariable() { ::SetEnvironmentVariableW(name_, had_ ? old_.c_str() : nullptr); }

private:
    const wchar_t* name_;
    bool had_ = false;
    std::wstring old_;
};

TEST(WinSpecialFolder, SystemFoldersEndInOneSlash) {
    wchar_t windows[MAX_PATH + 1];
    // A return of 0 means the call failed.
    ASSERT_GT(::GetWindowsDirectoryW(windows, MAX_PATH + 1), 0u);
    // The Windows and system folders are expected as their CorePath plus a single '/'.
    EXPECT_EQ(SpecialFolderPath(kWindowsFolder), CorePath(fs::path(windows)) + "/");
    wchar_t system[MAX_PATH + 1];
    ASSERT_GT(::GetSystemDirectoryW(system, MAX_PATH + 1), 0u);
    EXPECT_EQ(SpecialFolderPath(kSystemFolder), CorePath(fs::path(system)) + "/");

    EXPECT_EQ(SpecialFolderPath(kDesktopFolderDefault), SpecialFolderPath(kDesktopFolder));
    for (int kind : {1, 3, 4, 5, 6, 7, 8, 9, 10, 11}) {
        SCOPED_TRACE(kind);
        const Text folder = SpecialFolderPath(kind);
        // A size of at least 2 keeps folder[size - 2] in range for the single-slash check.
        ASSERT_GE(folder.size(), 2u);
        EXPECT_EQ(folder.back(), '/');
        EXPECT_NE(folder[folder.size() - 2], '/');
        EXPECT_EQ(folder.find('\\'), Text::npos);
    }
    for (int unknown : {-1, 13, 100}) {
        // An unknown kind gives an empty text.
        EXPECT_EQ(SpecialFolderPath(unknown), "") << unknown;
    }
}

TEST(WinSpecialFolder, ChineseTemporaryFolderComesBackAsGbk) {
    test::TempDir dir;
    const fs::path chinese = dir.path() / L"\u4E34\u65F6"; // "临时"
    fs::create_directory(chinese);
    // Both TMP and TEMP are set, since the temporary folder can come from either; both are
    // restored when the test ends.
    ScopedVariable tmp(L"TMP", chinese.wstring());
    ScopedVariable temp(L"TEMP", chinese.wstring());
    // The expected path is the GBK folder name, ending in one '/'.
    EXPECT_EQ(SpecialFolderPath(kTemporaryFolder), CorePath(dir, "\xC1\xD9\xCA\xB1/"));
    EXPECT_EQ(TempDirectory(), CorePath(dir, "\xC1\xD9\xCA\xB1/"));
}

} // namespace
} // namespace vexmora::platform
