// The window as assistive technology sees and works it: the accessible names, and the actions a
// screen reader or voice control performs, which must have the mouse's effect.
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include "platform/qt/MainWindow.h"
#include "platform/qt/PictureBox.h"
#include "shell/WindowLayout.h"
#include "tests/qt/QtTestSupport.h"

namespace vexmora {
namespace {

using platform::MainWindow;

// Each test starts with the window shown and exposed, so focus, key clicks and actions work on a
// mapped window.
class AccessibilityTest : public testing::Test {
protected:
    // One Qt application serves the whole suite and exists before any widget is made.
    static void SetUpTestSuite() { test::EnsureQtApplication(); }

    void SetUp() override {
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }

    // Gives null when the widget has no accessible interface or that interface offers no actions;
    // callers assert against that.
    QAccessibleActionInterface* Actions(QWidget* widget) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(widget);
        return accessible ? accessible->actionInterface() : nullptr;
    }

    // `model` and `events` come before `window`, which takes both by reference.
    WindowModel model;
    test::RecordingEvents events;
    MainWindow window{model, events};
};

TEST_F(AccessibilityTest, EveryControlHasANameThatSaysWhatItIs) {
    const struct {
        ControlId control;
        const char* name;
    } cases[] = {
        {ControlId::RefreshButton, "获取地球图片"},
        {ControlId::WallpaperBox, "设置为桌面壁纸"},
        {ControlId::SourceLabel, "图片来源："},
        {ControlId::PictureBox, "卫星拍摄的地球全景图片"},
        {ControlId::LogPane, "运行日志"},
    };
    // Each listed control's accessible name must equal its visible meaning exactly, compared as
    // UTF-8.
    for (const auto& c : cases) {
        QAccessibleInterface* accessible =
            QAccessible::queryAccessibleInterface(window.Control(c.control));
        ASSERT_NE(accessible, nullptr);
        EXPECT_EQ(accessible->text(QAccessible::Name).toStdString(), c.name);
    }
    // On Linux a list's accessible name is its current item; its label names it through the
    // labelled-by relation, as screen readers expect.
    const struct {
        ControlId list;
        ControlId label;
        const char* name;
    } lists[] = {
        {ControlId::IntervalList, ControlId::IntervalLabel, "刷新间隔"},
        {ControlId::SizeList, ControlId::SizeLabel, "图片大小"},
    };
    // Lists are checked through relations instead, since their Name follows the current item.
    for (const auto& c : lists) {
        QAccessibleInterface* accessible =
            QAccessible::queryAccessibleInterface(window.Control(c.list));
        ASSERT_NE(accessible, nullptr);
        // (The group box "设置" labels every control inside it as well.)
        bool labelled = false;
        // The flag is ORed over every label relation, because a list can have more than one
        // labeller and only one of them has to be its own label.
        for (const auto& relation : accessible->relations(QAccessible::Label)) {
            labelled = labelled || relation.first->object() == window.Control(c.label);
        }
        EXPECT_TRUE(labelled) << c.name;
        // The widget's own accessibleName is still checked, apart from what the accessible
        // interface reports.
        EXPECT_EQ(window.Control(c.list)->accessibleName().toStdString(), c.name);
    }
    // Every control in the shared layout must carry some name, so a control added without one
    // fails here.
    for (const ControlLayout& layout : WindowControls()) {
        EXPECT_FALSE(window.Control(layout.id)->accessibleName().isEmpty())
            << "control " << IndexOf(layout.id);
    }
}

TEST_F(AccessibilityTest, ToggleActionOfABoxWorksLikeAClick) {
    QAccessibleActionInterface* actions = Actions(window.Control(ControlId::WallpaperBox));
    ASSERT_NE(actions, nullptr);
    ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::toggleAction()));

    // Two toggles must give on and then off, each reported once, just as two clicks would.
    actions->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_TRUE(model.IsChecked(CheckBoxId::SetWallpaper));
    actions->doAction(QAccessibleActionInterface::toggleAction());
    EXPECT_FALSE(model.IsChecked(CheckBoxId::SetWallpaper));
    const std::string box = "box " + std::to_string(IndexOf(CheckBoxId::SetWallpaper));
    EXPECT_EQ(events.calls, (std::vector<std::string>{box, box}));

    // The model's own changes still report nothing.
    model.SetChecked(CheckBoxId::SetWallpaper, true);
    // The widget follows the model, but the count stays at 2: model changes never report.
    EXPECT_TRUE(qobject_cast<QCheckBox*>(window.Control(ControlId::WallpaperBox))->isChecked());
    EXPECT_EQ(events.calls.size(), 2u);
}

// Space on the focused box must both mark the model and report, like a mouse click.
TEST_F(AccessibilityTest, SpaceBarOnAFocusedBoxWorksLikeAClick) {
    QWidget* box = window.Control(ControlId::AutostartBox);
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Space);
    EXPECT_TRUE(model.IsChecked(CheckBoxId::StartWithSystem));
    EXPECT_EQ(events.calls, (std::vector<std::string>{
                                "box " + std::to_string(IndexOf(CheckBoxId::StartWithSystem))}));
}

TEST_F(AccessibilityTest, PressActionOfAButtonWorksLikeAClick) {
    QAccessibleActionInterface* actions = Actions(window.Control(ControlId::RefreshButton));
    ASSERT_NE(actions, nullptr);
    actions->doAction(QAccessibleActionInterface::pressAction());
    // The press animates the button for a moment before it clicks.
    EXPECT_TRUE(QTest::qWaitFor([this] { return !events.calls.empty(); }));
    EXPECT_EQ(events.calls, (std::vector<std::string>{
                                "button " + std::to_string(IndexOf(ControlId::RefreshButton))}));
}

// Down and then Up move the selection from 0 to 1 and back. Each move reaches the model and
// reports once.
TEST_F(AccessibilityTest, ListsAreChosenWithTheKeyboardAlone) {
    // A label names the list that follows it, so its mnemonic and readers lead there.
    auto* label = qobject_cast<QLabel*>(window.Control(ControlId::QualityLabel));
    ASSERT_NE(label, nullptr);
    // The buddy link is what sends the label's mnemonic to the list.
    EXPECT_EQ(label->buddy(), window.Control(ControlId::QualityList));

    auto* qualities = qobject_cast<QComboBox*>(window.Control(ControlId::QualityList));
    qualities->setFocus();
    QTest::keyClick(qualities, Qt::Key_Down);
    EXPECT_EQ(model.SelectedIndex(ListId::Quality), 1);
    QTest::keyClick(qualities, Qt::Key_Up);
    EXPECT_EQ(model.SelectedIndex(ListId::Quality), 0);
    const std::string list = "list " + std::to_string(IndexOf(ListId::Quality));
    EXPECT_EQ(events.calls, (std::vector<std::string>{list, list}));
}

} // namespace
} // namespace vexmora
