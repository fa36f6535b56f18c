// SaveAllSettings goes on after a write that fails: every later option is still written, and
// the result tells that one was not.
#include "shell/Settings.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/resource.h>

#include "shell/WindowModel.h"
#include "tests/support/IsolatedChild.h"
#include "tests/support/TempDir.h"

namespace vexmora {
namespace {

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// The file holds every option but the first, each with a long value. Under a file-size limit of
// exactly its size, the first write (which adds a line) fails and every later one (which
// shortens a line) fits.
TEST(SaveAllSettingsFailure, AFailedFirstWriteDoesNotStopTheOthers) {
    test::TempDir dir;
    const std::filesystem::path file = dir.path() / "vxmr.ini";
    const std::string padding(100, 'x');
    std::string old = "[设置]\r\n";
    for (std::size_t i = 1; i < OptionKeys().size(); ++i) {
        old += KeyText(OptionKeys()[i].key) + "=" + padding + "\r\n";
    }
    std::ofstream(file, std::ios::binary) << old;

    WindowModel model;
    model.SetChecked(CheckBoxId::SetWallpaper, true);
    model.SetChecked(CheckBoxId::SwitchOnFailure, true);
    model.SelectIndex(ListId::Size, 2);
    model.SelectIndex(ListId::Interval, 3);

    const test::ChildEnd end = test::RunInChild([&] {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{old.size(), old.size()};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            return test::kFaultUnavailable;
        }
        return SaveAllSettings(SettingsStore(dir.path().string() + "/vxmr.ini"), model) ? 1 : 0;
    });
    ASSERT_TRUE(end.exited);
    if (end.code == test::kFaultUnavailable) {
        GTEST_SKIP() << "no file-size limit here";
    }
    EXPECT_EQ(end.code, 0) << "a failed write must make the result false";
    EXPECT_EQ(ReadFile(file), "[设置]\r\n开机启动=假\r\n后台运行=假\r\n失败切换=真\r\n"
                              "图片位置=0\r\n图片大小=2\r\n图片来源=0\r\n图片画质=0\r\n"
                              "刷新间隔=3\r\n");
}

} // namespace
} // namespace vexmora
