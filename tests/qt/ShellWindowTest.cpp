// The real window wired to the real handlers, offscreen, with message boxes, the browser, the
// wallpaper and the autostart switch recorded, and a real settings file in a temporary folder.
#include <httplib.h>

#include <QAction>
#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <gtest/gtest.h>
#include <memory>

#include "acquire/RefreshRunner.h"
#include "platform/qt/MainWindow.h"
#include "platform/qt/PictureBox.h"
#include "platform/qt/WaitWithoutFreezing.h"
#include "shell/MenuMarks.h"
#include "shell/ModelCycleHost.h"
#include "shell/Paths.h"
#include "shell/ShellEvents.h"
#include "tests/qt/QtTestSupport.h"
#include "tests/shell/ShellFakes.h"
#include "tests/support/LoopbackServer.h"

namespace vexmora {
namespace {

using platform::MainWindow;
using platform::MessageAnswer;

// Nothing answers here, so a refresh that starts during a test ends at once, without a picture.
constexpr const char* kNowhere = "http://127.0.0.1:9";

// Puts a real MainWindow, ShellEvents and RefreshRunner around a ShellRig, whose fakes record
// message boxes, browser pages, wallpaper and autostart calls as lines in rig.trace.
class ShellWindowTest : public testing::Test {
protected:
    static void SetUpTestSuite() { test::EnsureQtApplication(); }

    // Order matters here: the runner needs the finished environment, the events need the runner,
    // and the window gets its events before it is shown.
    ShellWindowTest() {
        environment.dataFolder = DataFolder(rig.services.runDirectory);
        // Every server list points at kNowhere, so a refresh set off by a setting change fails at
        // once instead of fetching.
        for (std::vector<Text>* servers :
             {&environment.endpoints.fy4aImageServers, &environment.endpoints.fy4aQueryServers,
              &environment.endpoints.fy4aTileServers, &environment.endpoints.himawariServers}) {
            *servers = {kNowhere};
        }
        environment.wallpaper = &rig.wallpaper;
        runner = std::make_unique<RefreshRunner>(cycleHost, environment);
        events = std::make_unique<ShellEvents>(services, *runner);
        window.SetEvents(*events);
        MirrorMenuMarks(rig.model);
        window.show();
    }

    // Stops the refresh timer so no refresh starts during teardown, then destroys the runner ahead
    // of events and the window, which are destroyed later.
    ~ShellWindowTest() override {
        window.RefreshTimer()->stop();
        runner.reset();
    }

    template <typename T> T* Find(const char* objectName) {
        return window.findChild<T*>(QString::fromUtf8(objectName));
    }
    QAction* Action(MenuItemId item) { return window.MenuAction(item); }
    std::string Settings() { return test::ReadBytes(rig.settingsPath()); }
    bool SettingsHold(const char* utf8Line) {
        // Matches a whole line with its "\r\n", so a check for "刷新间隔=2" is not met by a line
        // "刷新间隔=20".
        return Settings().find(test::Gbk(utf8Line) + "\r\n") != std::string::npos;
    }
    // Chooses item `index` of a list the way a user does.
    void Choose(const char* list, int index) {
        QComboBox* combo = Find<QComboBox>(list);
        combo->setCurrentIndex(index);
        // setCurrentIndex alone does not emit activated, the signal a user's pick sends, so it is
        // emitted by hand.
        emit combo->activated(index);
    }

    test::ShellRig rig;
    MainWindow window{rig.model};
    ModelCycleHost cycleHost{rig.model};
    CycleEnvironment environment;
    std::unique_ptr<RefreshRunner> runner;
    ShellServices services{rig.model,
                           window,
                           rig.messages,
                           rig.browser,
                           rig.wallpaper,
                           rig.services.runDirectory,
                           rig.services.setAutostart,
                           [this] { runner->RefreshNow(); },
                           rig.services.fengYunPage,
                           rig.services.himawariPage,
                           rig.services.updatePage,
                           rig.services.dayOfMonth,
                           platform::RunWithoutFreezing};
    std::unique_ptr<ShellEvents> events;
};

struct BoxCase {
    const char* box;
    const char* written;
    MenuItemId mark;
    std::vector<std::string> effects; // besides the settings file
};

TEST_F(ShellWindowTest, CheckBoxesWriteMirrorAndAct) {
    const Text picture = rig.services.runDirectory + "/data/vxmr.png";
    for (const BoxCase& c : std::vector<BoxCase>{
             {"选择框1", "设置壁纸=真", MenuItemId::SetWallpaper, {"wallpaper 0 " + picture}},
             {"选择框2", "开机启动=真", MenuItemId::StartWithSystem, {"autostart on"}},
             {"选择框3", "后台运行=真", MenuItemId::RunInBackground, {}},
             {"选择框4", "失败切换=真", MenuItemId::SwitchOnFailure, {}}}) {
        rig.trace.clear();
        // Each box starts unticked and this click ticks it; the trace is cleared per case, so only
        // 选择框1 and 选择框2 leave a line.
        QTest::mouseClick(Find<QCheckBox>(c.box), Qt::LeftButton);
        EXPECT_TRUE(SettingsHold(c.written)) << c.box;
        EXPECT_TRUE(Action(c.mark)->isChecked()) << c.box;
        EXPECT_EQ(rig.trace, c.effects) << c.box;
    }
    // Unticking writes the no-text and sets no wallpaper.
    rig.trace.clear();
    // A second click on 选择框1 unticks it again.
    QTest::mouseClick(Find<QCheckBox>("选择框1"), Qt::LeftButton);
    EXPECT_TRUE(SettingsHold("设置壁纸=假"));
    EXPECT_FALSE(Action(MenuItemId::SetWallpaper)->isChecked());
    EXPECT_TRUE(rig.trace.empty());
}

TEST_F(ShellWindowTest, ListsWriteMirrorAndAct) {
    Choose("组合框5", 2);
    EXPECT_TRUE(SettingsHold("刷新间隔=2"));
    EXPECT_TRUE(Action(MenuItemId::IntervalTwenty)->isChecked());
    EXPECT_FALSE(Action(MenuItemId::IntervalNone)->isChecked());
    EXPECT_TRUE(window.RefreshTimer()->isActive());
    // Index 2 gives 20 minutes: 20 × 60 × 1000 = 1200000 ms.
    EXPECT_EQ(window.RefreshTimer()->interval(), 1200000);
    Choose("组合框5", 0);
    EXPECT_FALSE(window.RefreshTimer()->isActive()) << "no automatic refresh";

    // 选择框1 is unticked here, so a position change sets no wallpaper.
    Choose("组合框1", 3);
    EXPECT_TRUE(SettingsHold("图片位置=3"));
    EXPECT_TRUE(Action(MenuItemId::PositionSystem)->isChecked());
    EXPECT_TRUE(rig.trace.empty()) << "no wallpaper while the option is off";

    // The same source chosen again still writes and asks for a refresh.
    Choose("组合框3", 0);
    EXPECT_TRUE(SettingsHold("图片来源=0"));
    // A source choice starts the refresh timer at 100 ms; it is stopped so the quality choice
    // below has to start it again.
    EXPECT_EQ(window.RefreshTimer()->interval(), 100);
    window.RefreshTimer()->stop();
    Choose("组合框4", 1);
    EXPECT_TRUE(SettingsHold("图片画质=1"));
    EXPECT_TRUE(Action(MenuItemId::QualityHd)->isChecked());
    EXPECT_EQ(window.RefreshTimer()->interval(), 100);
}

// Every setting item of the tray sets the control it stands for, and the marks follow.
TEST_F(ShellWindowTest, EveryTrayItemSetsItsControl) {
    struct ListItemCase {
        MenuItemId item;
        const char* list;
        int index;
    };
    std::vector<ListItemCase> cases;
    for (ListId list : kAllLists) {
        // Each group is walked from its last item down to index 0, so the item left chosen in
        // every group is its first, which the later loop relies on.
        for (int index = ItemCount(list) - 1; index >= 0; --index) {
            cases.push_back({MenuItemOf(list, index),
                             list == ListId::Position  ? "组合框1"
                             : list == ListId::Size    ? "组合框2"
                             : list == ListId::Source  ? "组合框3"
                             : list == ListId::Quality ? "组合框4"
                                                       : "组合框5",
                             index});
        }
    }
    for (const ListItemCase& c : cases) {
        Action(c.item)->trigger();
        EXPECT_EQ(Find<QComboBox>(c.list)->currentIndex(), c.index) << IndexOf(c.item);
        EXPECT_TRUE(Action(c.item)->isChecked()) << IndexOf(c.item);
        // Source and quality items start the short refresh timer; stopping it keeps a refresh out
        // of the next case.
        window.RefreshTimer()->stop();
    }
    // The last of each group chosen was its first item; no other item of a group is checked.
    for (ListId list : kAllLists) {
        for (int index = 1; index < ItemCount(list); ++index) {
            EXPECT_FALSE(Action(MenuItemOf(list, index))->isChecked()) << IndexOf(list);
        }
    }

    for (CheckBoxId box : kAllCheckBoxes) {
        QCheckBox* widget = qobject_cast<QCheckBox*>(window.Control(ControlOf(box)));
        // Triggered twice, so each box goes from off to on and back to off, with the menu mark
        // following it each time.
        Action(MenuItemOf(box))->trigger();
        EXPECT_TRUE(widget->isChecked()) << IndexOf(box);
        EXPECT_TRUE(Action(MenuItemOf(box))->isChecked()) << IndexOf(box);
        Action(MenuItemOf(box))->trigger();
        EXPECT_FALSE(widget->isChecked()) << IndexOf(box);
        EXPECT_FALSE(Action(MenuItemOf(box))->isChecked()) << IndexOf(box);
    }
    // "设置壁纸" from the tray sets no wallpaper; "开机启动" switches the autostart both ways.
    EXPECT_EQ(rig.trace, (test::Trace{"autostart on", "autostart off"}));
}

// Encodes a solid-colour image as PNG bytes in memory, to be given to the model as a fetched
// picture.
QByteArray PngOf(int width, int height, QColor colour) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

TEST_F(ShellWindowTest, SizeChangeReframesThePictureShownAndAppliesIt) {
    // Ticks 选择框1 so that a size change also sets the wallpaper.
    QTest::mouseClick(Find<QCheckBox>("选择框1"), Qt::LeftButton);
    QByteArray png = PngOf(550, 550, Qt::white);
    rig.model.SetPicture(Bytes(png.begin(), png.end()));
    rig.trace.clear();
    Choose("组合框2", 2);
    // Read as BMP because the framed file is written in that format under the vxmr.png name.
    QImage framed(QString::fromStdString((rig.runFolder() / "data" / "vxmr.png").string()), "BMP");
    ASSERT_FALSE(framed.isNull());
    // Size index 2 frames to 1024×768; the square 550×550 picture leaves black strips at both
    // sides.
    EXPECT_EQ(framed.size(), QSize(1024, 768));
    // Black strips left and right, the white picture between them.
    EXPECT_EQ(framed.pixelColor(5, 384), QColor(Qt::black));
    EXPECT_EQ(framed.pixelColor(512, 384), QColor(Qt::white));
    EXPECT_EQ(rig.trace,
              (test::Trace{"wallpaper 0 " + rig.services.runDirectory + "/data/vxmr.png"}));
    EXPECT_TRUE(rig.model.LogText().empty()) << "no log line";
}

TEST_F(ShellWindowTest, SizeChangeBeforeAnyPictureFramesBlack) {
    QTest::mouseClick(Find<QCheckBox>("选择框1"), Qt::LeftButton);
    // Size index 1 frames to 800×600, all black since no picture has been set.
    Choose("组合框2", 1);
    QImage framed(QString::fromStdString((rig.runFolder() / "data" / "vxmr.png").string()), "BMP");
    ASSERT_FALSE(framed.isNull());
    EXPECT_EQ(framed.size(), QSize(800, 600));
    EXPECT_EQ(framed.pixelColor(400, 300), QColor(Qt::black));
}

TEST_F(ShellWindowTest, CloseQuestion) {
    const std::string closeBox = "box " + test::Gbk("是否关闭本程序？") + "|" +
                                 test::Gbk("点击“是”关闭程序，点击“否”最小化托盘隐藏程序。") +
                                 "|2|0";
    QSignalSpy ended(&window, &MainWindow::windowDestroyed);

    // Cancel keeps the window shown; No hides it in the tray; neither ends the window or writes
    // the settings file.
    rig.messages.answers = {MessageAnswer::Cancel};
    window.close();
    EXPECT_TRUE(window.isVisible());
    rig.messages.answers = {MessageAnswer::No};
    window.close();
    EXPECT_FALSE(window.isVisible()) << "hidden in the tray";
    EXPECT_EQ(ended.count(), 0);
    EXPECT_FALSE(std::filesystem::exists(rig.settingsPath()));

    window.show();
    // Size 3 is chosen first, so the file written on Yes must start with 图片大小=3.
    Choose("组合框2", 3);
    rig.messages.answers = {MessageAnswer::Yes};
    window.close();
    EXPECT_EQ(ended.count(), 1);
    // Each of the three closes shows the same question.
    EXPECT_EQ(rig.trace, (test::Trace{closeBox, closeBox, closeBox}));
    // Yes writes all nine options once more, in their order.
    EXPECT_EQ(Settings(), test::Gbk("[设置]\r\n图片大小=3\r\n设置壁纸=假\r\n开机启动=假\r\n"
                                    "后台运行=假\r\n失败切换=假\r\n图片位置=0\r\n图片来源=0\r\n"
                                    "图片画质=0\r\n刷新间隔=0\r\n"));
}

TEST_F(ShellWindowTest, ExitAsksAndEndsWithoutSaving) {
    QSignalSpy ended(&window, &MainWindow::windowDestroyed);
    const std::string exitBox =
        "box " + test::Gbk("询问：") + "|" + test::Gbk("是否退出？") + "|1|0";
    // Answering No to the exit question keeps the window shown and not ended.
    rig.messages.answers = {MessageAnswer::No};
    Action(MenuItemId::Exit)->trigger();
    EXPECT_EQ(ended.count(), 0);
    EXPECT_TRUE(window.isVisible());
    rig.messages.answers = {MessageAnswer::Yes};
    Action(MenuItemId::Exit)->trigger();
    EXPECT_EQ(ended.count(), 1);
    EXPECT_FALSE(window.isVisible());
    // Yes ends the window and removes its tray icon without writing any settings.
    EXPECT_FALSE(window.HasTrayIcon());
    EXPECT_EQ(rig.trace, (test::Trace{exitBox, exitBox}));
    EXPECT_FALSE(std::filesystem::exists(rig.settingsPath())) << "nothing saved";
}

TEST_F(ShellWindowTest, TrayShowsHidesAndPopsTheMenu) {
    // A single click is ignored; a double click toggles the window; the context request pops the
    // menu without showing the window.
    emit window.TrayIcon()->activated(QSystemTrayIcon::Trigger);
    EXPECT_TRUE(window.isVisible()) << "a single click does nothing where double-clicks come";
    emit window.TrayIcon()->activated(QSystemTrayIcon::DoubleClick);
    EXPECT_FALSE(window.isVisible());
    emit window.TrayIcon()->activated(QSystemTrayIcon::Context);
    EXPECT_TRUE(test::WaitUntil([&] { return window.TrayMenu()->isVisible(); }));
    EXPECT_FALSE(window.isVisible()) << "the menu opens without the window";
    window.TrayMenu()->hide();
    Action(MenuItemId::ShowWindow)->trigger();
    EXPECT_TRUE(window.isVisible());
    emit window.TrayIcon()->activated(QSystemTrayIcon::DoubleClick);
    // Two double clicks hide the window and show it again.
    emit window.TrayIcon()->activated(QSystemTrayIcon::DoubleClick);
    EXPECT_TRUE(window.isVisible());
}

TEST_F(ShellWindowTest, PictureDoubleClickOpensTheSourcesPage) {
    // The page opened follows the chosen source: index 0 opens fengYunPage and index 1 opens
    // himawariPage.
    QTest::mouseDClick(window.Picture(), Qt::LeftButton);
    Choose("组合框3", 1);
    QTest::mouseDClick(window.Picture(), Qt::LeftButton);
    EXPECT_EQ(rig.browser.opened,
              (std::vector<Text>{rig.services.fengYunPage, rig.services.himawariPage}));
}

// The update page answers only when the test lets it: meanwhile the window keeps serving its
// events, and a second click on "检查更新" starts nothing.
TEST_F(ShellWindowTest, UpdateCheckKeepsTheWindowAliveAndRunsOnce) {
    std::atomic<bool> release = false;
    std::atomic<int> fetches = 0;
    test::HttplibServer page;
    // Runs on the server's thread and blocks there until the test sets release.
    page.server().Get("/update.html", [&](const httplib::Request&, httplib::Response& response) {
        ++fetches;
        while (!release) {
            std::this_thread::yield();
        }
        response.set_content("最新版本：（2.0）公告：（好）看看：（）", "text/html");
    });
    ASSERT_TRUE(page.Start());
    services.updatePage = "http://127.0.0.1:" + std::to_string(page.port()) + "/update.html";

    bool painted = false;
    // Runs only if the event loop is served while the first click waits on the fetch; it clicks a
    // second time, then lets the page answer.
    QTimer::singleShot(0, [&] {
        QTest::mouseClick(Find<QPushButton>("按钮2"), Qt::LeftButton);
        painted = true;
        release = true;
    });
    // Returns only after the fetch has ended.
    QTest::mouseClick(Find<QPushButton>("按钮2"), Qt::LeftButton);
    EXPECT_TRUE(painted) << "events were served during the fetch";
    // One fetch means the second click, made during the first, started none.
    EXPECT_EQ(fetches.load(), 1);
    EXPECT_EQ(rig.trace, (test::Trace{"box " + test::Gbk("更新提醒：") + "|" +
                                      test::Gbk("已经是最新版本。") + "|0|1"}));
    // The log must gain a line ending in the page's announcement text.
    EXPECT_NE(rig.model.LogText().find(test::Gbk("秒 好\r\n")), std::string::npos);
}

} // namespace
} // namespace vexmora
