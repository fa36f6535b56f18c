/*
 * Checks the Qt main window as built: its object names, classes, geometry, texts, list items and
 * tray menu, and that every Chinese text has real glyphs. It then checks both directions of flow.
 * Model changes, even from another thread, show in the widgets without calling the handlers. User
 * actions first write to the model and then report to the recording events, one line each. It also
 * covers closing, destroying, the tray icon, the picture box's PNG and BMP decoding, and the
 * refresh timer.
 */
#include "platform/qt/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTextLayout>
#include <QTimer>
#include <QWheelEvent>
#include <gtest/gtest.h>
#include <thread>

#include "imaging/BmpCodec.h"
#include "platform/qt/PictureBox.h"
#include "tests/qt/QtTestSupport.h"

namespace vexmora {
namespace {

using platform::MainWindow;

// The window is not shown unless a test shows it. Find looks a child up by object name and gives
// null if it is missing or of another type.
class MainWindowTest : public testing::Test {
protected:
    static void SetUpTestSuite() { test::EnsureQtApplication(); }

    template <typename T> T* Find(const char* objectName) {
        return window.findChild<T*>(QString::fromUtf8(objectName));
    }

    WindowModel model;
    test::RecordingEvents events;
    MainWindow window{model, events};
};

TEST_F(MainWindowTest, TitleAndOuterFrame) {
    EXPECT_EQ(window.windowTitle(), QString::fromUtf8("Vexmora 2.0"));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // frameGeometry includes the frame, so 478×420 is the outer size at (50, 50).
    EXPECT_EQ(window.frameGeometry(), QRect(50, 50, 478, 420));
    EXPECT_FALSE(window.windowIcon().isNull());
}

// One expected child: its object name, exact class name, geometry relative to its parent, text,
// list items, and whether its parent is the settings group box.
struct ControlCase {
    const char* name;
    const char* className;
    QRect geometry;
    const char* text;
    std::vector<const char*> items;
    bool inGroup;
};

TEST_F(MainWindowTest, EveryControlWithItsNamePositionTextAndItems) {
    const std::vector<ControlCase> cases = {
        {"图片框1", "vexmora::platform::PictureBox", {8, 8, 224, 224}, "", {}, false},
        {"编辑框1", "QPlainTextEdit", {8, 240, 456, 144}, "", {}, false},
        {"分组框1", "QGroupBox", {240, 8, 224, 224}, "设置", {}, false},
        {"按钮1", "QPushButton", {8, 16, 80, 24}, "获取地球图片", {}, true},
        {"按钮2", "QPushButton", {8, 48, 80, 24}, "检查更新", {}, true},
        {"选择框1", "QCheckBox", {90, 16, 128, 16}, "设置为桌面壁纸", {}, true},
        {"选择框2", "QCheckBox", {90, 36, 128, 16}, "设置为开机启动", {}, true},
        {"选择框3", "QCheckBox", {90, 56, 128, 16}, "下次打开时后台运行", {}, true},
        {"标签5", "QLabel", {8, 78, 56, 24}, "刷新间隔：", {}, true},
        {"组合框5",
         "QComboBox",
         {64, 80, 151, 20},
         "",
         {"不自动刷新", "10分钟", "20分钟", "30分钟"},
         true},
        {"标签3", "QLabel", {8, 102, 56, 24}, "图片来源：", {}, true},
        {"组合框3",
         "QComboBox",
         {64, 104, 151, 20},
         "",
         {"风云4号（中国）", "向日葵8号（日本）"},
         true},
        {"标签4", "QLabel", {8, 126, 56, 24}, "图片画质：", {}, true},
        {"组合框4",
         "QComboBox",
         {64, 128, 151, 20},
         "",
         {"流畅（获取快速）", "高清（获取较慢）"},
         true},
        {"标签1", "QLabel", {8, 152, 56, 24}, "图片位置：", {}, true},
        {"组合框1",
         "QComboBox",
         {64, 152, 152, 24},
         "",
         {"居中", "平铺", "拉伸", "使用系统默认设置"},
         true},
        {"标签2", "QLabel", {8, 174, 56, 24}, "图片大小：", {}, true},
        {"组合框2",
         "QComboBox",
         {64, 176, 152, 20},
         "",
         {"640×480", "800×600", "1024×768", "1280×960"},
         true},
        {"选择框4", "QCheckBox", {8, 198, 200, 24}, "若获取失败自动切换来源", {}, true},
    };
    auto* group = Find<QGroupBox>("分组框1");
    ASSERT_NE(group, nullptr);
    for (const ControlCase& c : cases) {
        SCOPED_TRACE(c.name);
        QWidget* widget = Find<QWidget>(c.name);
        ASSERT_NE(widget, nullptr);
        EXPECT_STREQ(widget->metaObject()->className(), c.className);
        EXPECT_EQ(widget->geometry(), c.geometry);
        // Controls inside the group must have the group box as their parent, so their geometry is
        // measured from its corner.
        EXPECT_EQ(widget->parentWidget(), c.inGroup ? static_cast<QWidget*>(group) : &window);
        QString text = QString::fromUtf8(c.text);
        // Buttons and check boxes are compared by their text. Labels are compared only inside the
        // group; the only control outside the group here is the picture box, whose empty text is
        // not compared.
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            EXPECT_EQ(button->text(), text);
        } else if (auto* label = qobject_cast<QLabel*>(widget); label && c.inGroup) {
            EXPECT_EQ(label->text(), text);
        } else if (auto* box = qobject_cast<QGroupBox*>(widget)) {
            EXPECT_EQ(box->title(), text);
        } else if (auto* list = qobject_cast<QComboBox*>(widget)) {
            // This is an ASSERT so the item loop can never index past `c.items`.
            ASSERT_EQ(list->count(), static_cast<int>(c.items.size()));
            for (int i = 0; i < list->count(); ++i) {
                EXPECT_EQ(list->itemText(i), QString::fromUtf8(c.items[i]));
            }
            EXPECT_EQ(list->currentIndex(), 0);
        }
        // This is a separate `if` because a check box has already matched the button branch above.
        if (auto* box = qobject_cast<QCheckBox*>(widget)) {
            EXPECT_FALSE(box->isChecked());
        }
    }
    auto* log = Find<QPlainTextEdit>("编辑框1");
    EXPECT_TRUE(log->isReadOnly());
    EXPECT_TRUE(log->toPlainText().isEmpty());
    EXPECT_EQ(log->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    // The timer is found by its name and stays stopped until a period is set.
    auto* timer = Find<QTimer>("时钟1");
    ASSERT_NE(timer, nullptr);
    EXPECT_FALSE(timer->isActive());
}

// One line per menu entry: "-" for a separator, "> title" for a submenu with its items
// indented, "[ ]" before a check item.
void Describe(const QMenu* menu, const QString& indent, QStringList& lines) {
    // Recurses into each submenu with two more spaces of indent, so the expected list shows the
    // nesting.
    for (QAction* action : menu->actions()) {
        if (action->isSeparator()) {
            lines << indent + "-";
        } else if (action->menu()) {
            lines << indent + "> " + action->text();
            Describe(action->menu(), indent + "  ", lines);
        } else {
            lines << indent + (action->isCheckable() ? "[ ] " : "") + action->text();
        }
    }
}

TEST_F(MainWindowTest, TrayMenuInOrder) {
    QStringList lines;
    Describe(window.TrayMenu(), "", lines);
    QStringList expected = {"&显示主界面",
                            "-",
                            "获取地球图片",
                            "-",
                            "[ ] 设置壁纸",
                            "[ ] 开机启动",
                            "[ ] 后台运行",
                            "> 刷新间隔",
                            "  [ ] 不自动刷新",
                            "  [ ] 十分钟",
                            "  [ ] 二十分钟",
                            "  [ ] 三十分钟",
                            "> 图片来源",
                            "  [ ] 风云4号(中国)",
                            "  [ ] 向日葵8号(日本)",
                            "> 图片画质",
                            "  [ ] 流畅",
                            "  [ ] 高清",
                            "> 图片位置",
                            "  [ ] 居中",
                            "  [ ] 平铺",
                            "  [ ] 拉伸",
                            "  [ ] 使用系统设置",
                            "> 图片大小",
                            "  [ ] 尺寸640x480",
                            "  [ ] 尺寸800x600",
                            "  [ ] 尺寸1024x768",
                            "  [ ] 尺寸1200x960",
                            "[ ] 自动换源",
                            "-",
                            "退出"};
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(window.TrayMenu()->objectName(), QString::fromUtf8("托盘菜单"));
    // Only top-level entries are checked here for being unchecked and enabled.
    for (QAction* action : window.TrayMenu()->actions()) {
        EXPECT_FALSE(action->isChecked());
        EXPECT_TRUE(action->isEnabled());
    }
}

// Without a CJK font Qt draws empty boxes and says nothing; glyph 0 is the missing glyph.
TEST_F(MainWindowTest, ChineseTextsHaveGlyphs) {
    // Collects the texts of buttons, labels and list items; empty texts are skipped below.
    QStringList texts;
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            texts << button->text();
        } else if (auto* label = qobject_cast<QLabel*>(widget)) {
            texts << label->text();
        } else if (auto* list = qobject_cast<QComboBox*>(widget)) {
            for (int i = 0; i < list->count(); ++i) {
                texts << list->itemText(i);
            }
        }
    }
    // Menu actions are not widgets, so findChildren misses them; one menu text with its own
    // wording is added by hand.
    texts << window.MenuAction(MenuItemId::SourceHimawari)->text();
    for (const QString& text : texts) {
        if (text.isEmpty()) {
            continue;
        }
        // Laying the text out resolves font fallback. A glyph index of 0 in any run then marks a
        // character that no font could draw.
        QTextLayout layout(text, window.font());
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        for (const QGlyphRun& run : layout.glyphRuns()) {
            for (quint32 glyph : run.glyphIndexes()) {
                EXPECT_NE(glyph, 0u)
                    << text.toStdString() << " in " << run.rawFont().familyName().toStdString();
            }
        }
    }
}

TEST_F(MainWindowTest, ModelChangesShowWithoutRunningHandlers) {
    model.SetChecked(CheckBoxId::SwitchOnFailure, true);
    model.SelectIndex(ListId::Size, 2);
    // An index of -1 must leave the list with no current item.
    model.SelectIndex(ListId::Source, -1);
    model.SetMenuChecked(MenuItemId::Size1024, true);
    model.SetMenuEnabled(MenuItemId::RefreshNow, false);
    model.SetEnabled(ControlId::SettingsGroup, false);
    EXPECT_TRUE(Find<QCheckBox>("选择框4")->isChecked());
    EXPECT_EQ(Find<QComboBox>("组合框2")->currentIndex(), 2);
    EXPECT_EQ(Find<QComboBox>("组合框3")->currentIndex(), -1);
    EXPECT_TRUE(window.MenuAction(MenuItemId::Size1024)->isChecked());
    EXPECT_FALSE(window.MenuAction(MenuItemId::RefreshNow)->isEnabled());
    EXPECT_FALSE(Find<QGroupBox>("分组框1")->isEnabled());
    // A disabled group disables its children, even though the button itself was never touched.
    EXPECT_FALSE(Find<QPushButton>("按钮1")->isEnabled()) << "inside the disabled group";
    EXPECT_TRUE(events.calls.empty());
}

// A click, a key, a menu trigger, a button, a picture double-click and a tray double-click must
// each report exactly once and in this order, after the model has taken any change.
TEST_F(MainWindowTest, UserChangesReachTheModelBeforeTheirHandler) {
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QTest::mouseClick(Find<QCheckBox>("选择框1"), Qt::LeftButton);
    EXPECT_TRUE(model.IsChecked(CheckBoxId::SetWallpaper));

    auto* sizes = Find<QComboBox>("组合框2");
    sizes->setFocus();
    QTest::keyClick(sizes, Qt::Key_Down);
    EXPECT_EQ(sizes->currentIndex(), 1);
    EXPECT_EQ(model.SelectedIndex(ListId::Size), 1);

    // The handler decides a check item's mark: the view reports the choice and keeps showing
    // the model's mark.
    window.MenuAction(MenuItemId::SwitchOnFailure)->trigger();
    EXPECT_FALSE(model.IsMenuChecked(MenuItemId::SwitchOnFailure));
    EXPECT_FALSE(window.MenuAction(MenuItemId::SwitchOnFailure)->isChecked());
    window.MenuAction(MenuItemId::Exit)->trigger();
    QTest::mouseClick(Find<QPushButton>("按钮2"), Qt::LeftButton);
    QTest::mouseDClick(window.Picture(), Qt::LeftButton);
    // Emitting `activated` stands for the user's double-click on the icon.
    emit window.TrayIcon()->activated(QSystemTrayIcon::DoubleClick);

    EXPECT_EQ(events.calls,
              (std::vector<std::string>{
                  "box " + std::to_string(IndexOf(CheckBoxId::SetWallpaper)),
                  "list " + std::to_string(IndexOf(ListId::Size)),
                  "menu " + std::to_string(IndexOf(MenuItemId::SwitchOnFailure)),
                  "menu " + std::to_string(IndexOf(MenuItemId::Exit)),
                  "button " + std::to_string(IndexOf(ControlId::UpdateButton)), "picture 0",
                  "tray " + std::to_string(static_cast<int>(TrayAction::DoubleClick))}));
}

// The handler is asked at both close attempts. Refused, the window stays shown and nothing ends.
// Allowed, it hides, emits windowDestroyed once and takes the icon away.
TEST_F(MainWindowTest, CloseAsksTheHandler) {
    window.show();
    window.AddTrayIcon(test::Gbk("Vexmora"));
    QSignalSpy ended(&window, &MainWindow::windowDestroyed);
    events.allowClose = false;
    window.close();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(ended.count(), 0);
    events.allowClose = true;
    window.close();
    EXPECT_FALSE(window.isVisible());
    EXPECT_EQ(events.calls, (std::vector<std::string>{"close 0", "close 0"}));
    // A close allowed ends the program as destroying the window does.
    EXPECT_EQ(ended.count(), 1);
    EXPECT_FALSE(window.HasTrayIcon());
}

TEST_F(MainWindowTest, ChoosingAListItemReportsEvenTheSameItem) {
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* sources = Find<QComboBox>("组合框3");
    // Choosing index 0 while 0 is already current still reports, so a handler runs even when the
    // choice does not change.
    emit sources->activated(0);
    EXPECT_EQ(events.calls, (std::vector<std::string>{"list 2"}));
    EXPECT_EQ(model.SelectedIndex(ListId::Source), 0);
}

// A wheel notch of -120 is one step down. A list without focus must ignore it entirely. The
// focused list moves from 0 to 1 and reports once.
TEST_F(MainWindowTest, WheelOverAListNotInUseChangesNothing) {
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    Find<QPushButton>("按钮1")->setFocus();
    auto* sizes = Find<QComboBox>("组合框2");
    QPoint centre = sizes->rect().center();
    QWheelEvent wheel(centre, sizes->mapToGlobal(centre), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(sizes, &wheel);
    EXPECT_EQ(sizes->currentIndex(), 0);
    EXPECT_EQ(model.SelectedIndex(ListId::Size), 0);
    EXPECT_TRUE(events.calls.empty());
    // In the list the user works in, the wheel chooses as the keys do.
    sizes->setFocus();
    QWheelEvent focusedWheel(centre, sizes->mapToGlobal(centre), QPoint(), QPoint(0, -120),
                             Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(sizes, &focusedWheel);
    EXPECT_EQ(model.SelectedIndex(ListId::Size), 1);
    EXPECT_EQ(events.calls, (std::vector<std::string>{"list 1"}));
}

TEST_F(MainWindowTest, TheTrayIconCarriesNoMenuOfItsOwn) {
    // The handler pops the one menu up on the context-menu event; a menu given to the icon
    // would show a second one.
    EXPECT_EQ(window.TrayIcon()->contextMenu(), nullptr);
    // Context and Trigger must map to the ContextMenu and Click actions.
    emit window.TrayIcon()->activated(QSystemTrayIcon::Context);
    emit window.TrayIcon()->activated(QSystemTrayIcon::Trigger);
    EXPECT_EQ(events.calls, (std::vector<std::string>{
                                "tray " + std::to_string(static_cast<int>(TrayAction::ContextMenu)),
                                "tray " + std::to_string(static_cast<int>(TrayAction::Click))}));
}

TEST_F(MainWindowTest, RefreshTimerIsPrecise) {
    EXPECT_EQ(window.RefreshTimer()->timerType(), Qt::PreciseTimer);
}

// BringForward(true) must undo a minimise and show the window; BringForward(false) must hide it.
TEST_F(MainWindowTest, BringForwardRestoresAMinimisedWindow) {
    window.showMinimized();
    ASSERT_TRUE(test::WaitUntil([&] { return window.isMinimized(); }));
    window.BringForward(true);
    EXPECT_TRUE(window.isVisible());
    EXPECT_FALSE(window.isMinimized());
    window.BringForward(false);
    EXPECT_FALSE(window.isVisible());
}

// The menu is hidden at the end so it does not stay open into the next test.
TEST_F(MainWindowTest, TrayMenuPopsUpWhileTheWindowIsHidden) {
    window.PopUpTrayMenu();
    EXPECT_TRUE(test::WaitUntil([&] { return window.TrayMenu()->isVisible(); }));
    EXPECT_FALSE(window.isVisible());
    window.TrayMenu()->hide();
}

// Destroying directly emits windowDestroyed and takes the icon away without asking any close
// question.
TEST_F(MainWindowTest, DestroyWindowTakesTheTrayIconAway) {
    window.show();
    window.AddTrayIcon(test::Gbk("Vexmora"));
    EXPECT_TRUE(window.HasTrayIcon());
    QSignalSpy ended(&window, &MainWindow::windowDestroyed);
    window.DestroyWindow();
    EXPECT_EQ(ended.count(), 1);
    EXPECT_FALSE(window.HasTrayIcon());
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(events.calls.empty()) << "no close question";
}

// A solid blue image of the given size, PNG-encoded in memory.
QByteArray PngOf(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// What the refresh worker does, from a thread of its own: the window follows on its thread.
TEST_F(MainWindowTest, WorkerChangesShowOnTheWindowsThread) {
    // At 550×550 the picture is larger than the 224-wide box, so it must be scaled.
    QByteArray png = PngOf(550, 550);
    std::thread worker([&] {
        model.SetTimerPeriod(0);
        model.SetEnabled(ControlId::SettingsGroup, false);
        model.SetMenuEnabled(MenuItemId::RefreshNow, false);
        model.AppendLog(test::Gbk("9时5分3秒 正在更新地球图片……\r\n"));
        model.SetPicture(Bytes(png.begin(), png.end()));
        model.AppendLog(test::Gbk("9时5分4秒 更新地球图片完成。\r\n"));
        model.SetEnabled(ControlId::SettingsGroup, true);
        model.SetTimerPeriod(600000);
    });
    // After the join, every model call has been made. The window catches up on its own thread, so
    // the checks below wait and poll.
    worker.join();
    auto* log = Find<QPlainTextEdit>("编辑框1");
    ASSERT_TRUE(test::WaitUntil([&] {
        return window.RefreshTimer()->isActive() && window.Picture()->IsSettled() &&
               !window.Picture()->pixmap().isNull();
    }));
    // The GBK lines ending in "\r\n" must show as UTF-8 text ending in "\n" only.
    EXPECT_EQ(log->toPlainText(),
              QString::fromUtf8("9时5分3秒 正在更新地球图片……\n9时5分4秒 更新地球图片完成。\n"));
    EXPECT_EQ(window.RefreshTimer()->interval(), 600000);
    EXPECT_TRUE(Find<QGroupBox>("分组框1")->isEnabled());
    // The worker never re-enabled RefreshNow, so it stays disabled even though the group came
    // back.
    EXPECT_FALSE(window.MenuAction(MenuItemId::RefreshNow)->isEnabled());
    QSize shown = window.Picture()->pixmap().size();
    // 550×550 scaled to at most 224 wide must stay square.
    EXPECT_LE(shown.width(), 224);
    EXPECT_EQ(shown.width(), shown.height()) << "the picture keeps its shape";

    // An empty or broken picture leaves the box empty.
    model.SetPicture(BytesFromText("not an image"));
    ASSERT_TRUE(test::WaitUntil([&] { return window.Picture()->IsSettled(); }));
    EXPECT_TRUE(window.Picture()->pixmap().isNull());
    EXPECT_TRUE(events.calls.empty());
}

// The cycle's BMP pictures are read by the box itself: row order, row padding and channel order
// must come out as Qt's own reader shows the same file.
TEST_F(MainWindowTest, BmpPicturesShowAsQtReadsThem) {
    // Both bit depths go through the same checks: 24-bit rows need padding, 32-bit rows carry a
    // fourth byte.
    for (const bool alpha : {false, true}) {
        SCOPED_TRACE(alpha ? "32-bit" : "24-bit");
        platform::DecodedImage image;
        // At 24 bits, 7 pixels make 21 bytes a row, which is padded to 24.
        image.width = 7; // 21 bytes a row at 24 bits: padded in the file
        image.height = 5;
        image.hasAlpha = alpha;
        for (int i = 0; i < image.width * image.height; ++i) {
            // `i` runs from 0 to 34, so i*7 reaches at most 238 and never wraps. Blue and green
            // move in opposite directions, so a channel swap would show.
            const auto value = static_cast<std::uint8_t>(i * 7);
            // Blue, green, red; the joined picture's fourth byte is 0.
            image.pixels.insert(image.pixels.end(), {value, std::uint8_t(255 - value),
                                                     std::uint8_t(i), std::uint8_t(0)});
        }
        const Bytes bmp = *EncodeBmp(image);
        QImage expected;
        // Qt's own decoding of the same bytes is the reference.
        ASSERT_TRUE(expected.loadFromData(bmp.data(), static_cast<int>(bmp.size())));
        model.SetPicture(bmp);
        ASSERT_TRUE(test::WaitUntil(
            [&] { return window.Picture()->IsSettled() && !window.Picture()->pixmap().isNull(); }));
        const QImage shown = window.Picture()->pixmap().toImage();
        ASSERT_EQ(shown.size(), expected.size());
        for (int y = 0; y < shown.height(); ++y) {
            for (int x = 0; x < shown.width(); ++x) {
                // The expected pixel is forced opaque, so a 32-bit file whose fourth byte is 0
                // still matches an opaque shown pixel.
                ASSERT_EQ(shown.pixel(x, y), expected.pixel(x, y) | 0xFF000000u) << x << "," << y;
            }
        }
        // Clearing the box between rounds makes the next wait see the new picture, not the old
        // one.
        model.SetPicture(Bytes{});
        ASSERT_TRUE(test::WaitUntil([&] { return window.Picture()->pixmap().isNull(); }));
    }
}

// A BMP larger than the box is scaled down to fit it, keeping its shape and its row order.
TEST_F(MainWindowTest, LargeBmpPicturesAreScaledToTheBox) {
    // A 2:1 picture, wider than the box.
    platform::DecodedImage image;
    image.width = 900;
    image.height = 450;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const bool top = y < image.height / 2; // red above, blue below
            // Bytes are blue, green, red, alpha, so the top half is red and the bottom half blue.
            image.pixels.insert(image.pixels.end(),
                                {std::uint8_t(top ? 0 : 255), 0, std::uint8_t(top ? 255 : 0), 255});
        }
    }
    model.SetPicture(*EncodeBmp(image));
    ASSERT_TRUE(test::WaitUntil(
        [&] { return window.Picture()->IsSettled() && !window.Picture()->pixmap().isNull(); }));
    const QImage shown = window.Picture()->pixmap().toImage();
    const QSize area = window.Picture()->contentsRect().size();
    // The expected size is Qt's own aspect-keeping fit. A 224×224 area, for instance, gives
    // 224×112.
    EXPECT_EQ(shown.size(), QSize(900, 450).scaled(area, Qt::KeepAspectRatio));
    // Sampling near the top and bottom rows shows the row order: flipped rows would put blue on
    // top.
    EXPECT_EQ(shown.pixel(shown.width() / 2, 1), qRgb(255, 0, 0));
    EXPECT_EQ(shown.pixel(shown.width() / 2, shown.height() - 2), qRgb(0, 0, 255));
}

TEST_F(MainWindowTest, TimerTicksAndKeepsItsPeriod) {
    // With a 20 ms period, two ticks come quickly. A period of 0 must stop the timer.
    model.SetTimerPeriod(20);
    ASSERT_TRUE(test::WaitUntil([&] { return events.ticks >= 2; }));
    EXPECT_TRUE(window.RefreshTimer()->isActive());
    EXPECT_EQ(window.RefreshTimer()->interval(), 20);
    model.SetTimerPeriod(0);
    EXPECT_FALSE(window.RefreshTimer()->isActive());
}

// After 250 ms of a 400 ms countdown, about 150 ms would be left. Setting the same 400 again must
// restart it, so more than 300 ms remain.
TEST_F(MainWindowTest, SettingTheSamePeriodRestartsTheCountdown) {
    model.SetTimerPeriod(400);
    QTest::qWait(250);
    model.SetTimerPeriod(400);
    EXPECT_GT(window.RefreshTimer()->remainingTime(), 300);
}

} // namespace
} // namespace vexmora
