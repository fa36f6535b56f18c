/*
 * Tests SetAutostart, which writes or removes a desktop autostart entry named Vexmora.desktop in
 * the autostart folder under the XDG config home. Before each test the fixture points HOME and
 * XDG_CONFIG_HOME into a fresh temporary folder, so `entry` names where the file should appear.
 * Most tests read the file back line by line and check its Exec value, and run
 * desktop-file-validate when it is installed. One test launches the entry through gio and gets
 * back, over a named pipe, the path that was actually run. Refused paths are checked by asserting
 * that the config folder never appears.
 */
#include "platform/Autostart.h"

#include "platform/CodePage.h"
#include "platform/CommandRunner.h"
#include "platform/FileSystem.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempDir.h"

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

namespace vexmora::platform {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps a trailing \r in the line. A missing file gives an empty vector, because the
// first getline already fails.
std::vector<std::string> LinesOf(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The value of the entry's Exec line; empty when there is none.
std::string ExecOf(const fs::path& file) {
    for (const std::string& line : LinesOf(file)) {
        // rfind from position 0 matches only at the start of the line, so a key such as "TryExec="
        // does not count. The first Exec line wins.
        if (line.rfind("Exec=", 0) == 0) {
            return line.substr(5);
        }
    }
    return {};
}

class AutostartTest : public ::testing::Test {
protected:
    // Only paths are set here and nothing is created. The first test relies on the config folder
    // being absent until SetAutostart makes it.
    void SetUp() override {
        home = dir.path() / "home";
        config = dir.path() / "config";
        entry = config / "autostart" / "Vexmora.desktop";
        environment.Set("HOME", home.string());
        environment.Set("XDG_CONFIG_HOME", config.string());
    }

    // Fails the test with desktop-file-validate's complaints when the tool is installed.
    void ExpectValidEntry() {
        CommandRunner& runner = SystemCommandRunner();
        // Without the validator the check passes silently, so these tests do not require it.
        if (!runner.IsInstalled("desktop-file-validate")) {
            return;
        }
        const CommandResult result = runner.Run({"desktop-file-validate", entry.string()});
        EXPECT_TRUE(result.Succeeded()) << DescribeFailure("desktop-file-validate", result);
        // The validator can print warnings and still succeed, so any output at all fails the
        // check.
        EXPECT_EQ(result.output + result.errors, "");
    }

    test::TempDir dir;
    test::ScopedEnvironment environment;
    fs::path home;
    fs::path config;
    fs::path entry;
};

TEST_F(AutostartTest, OnWritesAnEntryThatStartsTheExecutableAndCreatesTheFolder) {
    ASSERT_FALSE(fs::exists(config));
    ASSERT_TRUE(SetAutostart(true, "/opt/vexmora/vexmora"));

    const std::vector<std::string> lines = LinesOf(entry);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "[Desktop Entry]");
    for (const char* expected :
         {"Type=Application", "Name=Vexmora", "Exec=/opt/vexmora/vexmora", "Icon=vexmora",
          "Terminal=false", "X-GNOME-Autostart-enabled=true"}) {
        // Requiring exactly one copy of each line catches duplicated keys as well as missing ones.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), expected), 1) << expected;
    }
    for (const std::string& line : lines) {
        // Every line other than the group header must be key=value, so blank lines and comment
        // lines also fail.
        EXPECT_TRUE(line == "[Desktop Entry]" || line.find('=') != std::string::npos) << line;
    }
    ExpectValidEntry();
}

TEST_F(AutostartTest, OnAgainReplacesTheEntryAndLeavesNoTemporaryFile) {
    ASSERT_TRUE(SetAutostart(true, "/opt/old/vexmora"));
    ASSERT_TRUE(SetAutostart(true, "/opt/new/vexmora"));
    EXPECT_EQ(ExecOf(entry), "/opt/new/vexmora");
    // Exactly one file is left in the folder, so a replacement must not leave a temporary file
    // beside the entry.
    EXPECT_EQ(std::distance(fs::directory_iterator(entry.parent_path()), fs::directory_iterator()),
              1);
}

// Worked case: in /opt/a"b the quote becomes \" inside double quotes, then the string escape
// doubles the backslash, giving "/opt/a\\"b/vexmora" in the file.
struct QuotingCase {
    const char* name;
    std::string path; // UTF-8; handed over as GBK
    std::string exec; // as the file holds it
};

// Each path as the entry's Exec value: quoted when it holds a reserved character, with the
// quoting escapes inside the quotes and then every backslash doubled by the string escape.
const QuotingCase kQuotingCases[] = {
    {"Plain", "/opt/vexmora/vexmora", "/opt/vexmora/vexmora"},
    {"Spaces", "/opt/my apps/vexmora", "\"/opt/my apps/vexmora\""},
    {"DoubleQuote", "/opt/a\"b/vexmora", "\"/opt/a\\\\\"b/vexmora\""},
    {"SingleQuote", "/opt/it's/vexmora", "\"/opt/it's/vexmora\""},
    {"Backslash", "/opt/a\\b/vexmora", "\"/opt/a\\\\\\\\b/vexmora\""},
    {"Dollar", "/opt/$HOME/vexmora", "\"/opt/\\\\$HOME/vexmora\""},
    {"Backtick", "/opt/a`b/vexmora", "\"/opt/a\\\\`b/vexmora\""},
    {"Percent", "/opt/100%/vexmora", "/opt/100%%/vexmora"},
    {"PercentInQuotes", "/opt/100% sure/vexmora", "\"/opt/100%% sure/vexmora\""},
    {"ChineseFolder", "/opt/地球 壁纸/vexmora", "\"/opt/地球 壁纸/vexmora\""},
};

TEST_F(AutostartTest, ExecQuotesThePathAsDesktopEntriesRequire) {
    for (const QuotingCase& c : kQuotingCases) {
        SCOPED_TRACE(c.name);
        // All cases write the same entry in turn. The path goes in as GBK, while `exec` is
        // compared as UTF-8 text.
        ASSERT_TRUE(SetAutostart(true, Utf8ToGbkBytes(c.path)));
        EXPECT_EQ(ExecOf(entry), c.exec);
        ExpectValidEntry();
    }
}

// What a desktop really runs: GLib reads the entry, undoes the escapes and the quotes and
// starts the program, here a script that writes the path it was started as into a pipe. (No
// "%" in the path: GLib 2.74 looks the program up before it turns "%%" back into "%".)
TEST_F(AutostartTest, GioStartsTheVeryPathFromTheEntry) {
    CommandRunner& runner = SystemCommandRunner();
    if (!runner.IsInstalled("gio")) {
        GTEST_SKIP() << "gio is not installed";
    }
    const fs::path pipe = dir.path() / "started";
    // The FIFO carries the script's output back. Mode 0600 keeps it to the test's user.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    environment.Set("VEXMORA_TEST_PIPE", pipe.string());
    // The folder holds a space, both quote kinds, $, a backtick, a backslash, parentheses and
    // Chinese, so both escape layers are undone end to end.
    const std::string folder = (dir.path() / "程序 \"a\" 'b' $c `d` \\e (f)").string();
    fs::create_directories(folder);
    const std::string script = folder + "/vexmora $x";
    // $0 is the path the shell was started with, which is what GLib passed after unescaping.
    std::ofstream(script) << "#!/bin/sh\nprintf '%s' \"$0\" > \"$VEXMORA_TEST_PIPE\"\n";
    fs::permissions(script, fs::perms::owner_all);
    ASSERT_TRUE(SetAutostart(true, Utf8ToGbkBytes(script)));

    // Opened before the launch so that the script's write finds a reader.
    const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    const CommandResult launch = runner.Run({"gio", "launch", entry.string()});
    EXPECT_TRUE(launch.Succeeded()) << DescribeFailure("gio", launch);
    std::string started;
    pollfd ready{reader, POLLIN, 0};
    // Each poll waits up to 10 seconds. The loop ends on a quiet pipe, or on a zero read once the
    // script closes its end. It is skipped entirely if the launch failed.
    while (launch.Succeeded() && ::poll(&ready, 1, 10000) == 1) {
        char buffer[4096];
        const ssize_t got = ::read(reader, buffer, sizeof buffer);
        if (got <= 0) {
            break;
        }
        started.append(buffer, static_cast<size_t>(got));
    }
    ::close(reader);
    EXPECT_EQ(started, script);
}

TEST_F(AutostartTest, APathNoEntryCanCarryIsRefusedAndNothingWritten) {
    // Control characters and the empty path are refused before anything is created, including the
    // config folder.
    for (const char* path : {"/opt/a\nb/vexmora", "/opt/a\tb/vexmora", "/opt/a\rb/vexmora",
                             "/opt/a\x7f"
                             "b/vexmora",
                             ""}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(SetAutostart(true, path));
        EXPECT_FALSE(fs::exists(config));
    }
    // Bytes that are no GBK would name another file.
    EXPECT_FALSE(SetAutostart(true, "/opt/\x81/vexmora"));
    EXPECT_FALSE(fs::exists(config));
}

TEST_F(AutostartTest, OffRemovesTheEntryAndAMissingEntryIsFine) {
    // Turning autostart off succeeds even when neither the folder nor the entry exists.
    EXPECT_TRUE(SetAutostart(false, "/opt/vexmora/vexmora")); // no folder at all
    ASSERT_TRUE(SetAutostart(true, "/opt/vexmora/vexmora"));
    ASSERT_TRUE(fs::exists(entry));
    EXPECT_TRUE(SetAutostart(false, "/opt/vexmora/vexmora"));
    EXPECT_FALSE(fs::exists(entry));
    // A second removal also succeeds, and the autostart folder itself is left in place.
    EXPECT_TRUE(SetAutostart(false, "/opt/vexmora/vexmora"));
    EXPECT_TRUE(fs::is_directory(entry.parent_path()));
}

TEST_F(AutostartTest, WithoutAnAbsoluteConfigHomeTheEntryGoesUnderHome) {
    const fs::path underHome = home / ".config" / "autostart" / "Vexmora.desktop";
    // Both an unset and a relative XDG_CONFIG_HOME fall back to HOME/.config, so a relative value
    // is never resolved against the working directory.
    for (bool unset : {true, false}) {
        SCOPED_TRACE(unset ? "unset" : "relative");
        if (unset) {
            environment.Unset("XDG_CONFIG_HOME");
        } else {
            environment.Set("XDG_CONFIG_HOME", "relative/config");
        }
        ASSERT_TRUE(SetAutostart(true, "/opt/vexmora/vexmora"));
        EXPECT_TRUE(fs::exists(underHome));
        EXPECT_FALSE(fs::exists(entry));
        EXPECT_TRUE(SetAutostart(false, "/opt/vexmora/vexmora"));
        EXPECT_FALSE(fs::exists(underHome));
    }
}

TEST(OwnExecutablePath, IsTheRunningTestProgram) {
    const Text path = OwnExecutablePath();
    // The expected name is that of the test binary this file is built into.
    EXPECT_EQ(path, ExecutableDirectory() + "/platform_tests");
    EXPECT_TRUE(FileExists(path));
}

} // namespace
} // namespace vexmora::platform
