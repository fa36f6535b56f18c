/*
 * Checks the Qt message boxes and RunWithoutFreezing against a live application. AnswerNextBox
 * must be armed before the blocking Show call: its 10 ms timer fires inside the box's modal loop,
 * copies what the box shows into a SeenBox and then answers it. The RunWithoutFreezing tests check
 * that the work runs on another thread while this thread still serves its own timers, and that the
 * call returns only once the work has ended.
 */
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

#include "platform/qt/QtMessageBoxes.h"
#include "platform/qt/WaitWithoutFreezing.h"
#include "tests/qt/QtTestSupport.h"

namespace vexmora {
namespace {

using platform::MessageAnswer;
using platform::MessageButtons;
using platform::MessageIcon;

class QtServicesTest : public testing::Test {
protected:
    static void SetUpTestSuite() { test::EnsureQtApplication(); }
};

// What the box looked like when it came up, and how it was answered.
struct SeenBox {
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int buttonCount = 0;
    // Starts true, so a box that never appeared cannot pass the no-owner check by leaving this
    // untouched.
    bool owned = true;
};

// Answers the next message box by pressing a key or a button of it, once it is up.
void AnswerNextBox(SeenBox& seen, const std::function<void(QMessageBox*)>& answer) {
    // The timer has no parent and deletes itself through deleteLater once it has found a box;
    // until then it keeps polling.
    auto* poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, &seen, answer] {
        // The cast gives null when no modal widget is up or when it is not a QMessageBox, and the
        // poll simply tries again on the next tick.
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) {
            return;
        }
        // Stopped before answering, so only one box is recorded even if answering lets events run.
        poll->stop();
        poll->deleteLater();
        // Set in the order of SeenBox's fields; owned records whether the box has a parent widget.
        seen = {box->windowTitle(), box->text(), box->icon(),
                static_cast<int>(box->buttons().size()), box->parentWidget() != nullptr};
        answer(box);
    });
    poll->start(10);
}

struct EscapeCase {
    MessageButtons buttons;
    MessageAnswer answer;
};

TEST_F(QtServicesTest, EscapeAnswersWithTheBoxsCancellingButton) {
    for (EscapeCase c : {EscapeCase{MessageButtons::Ok, MessageAnswer::Ok},
                         EscapeCase{MessageButtons::YesNo, MessageAnswer::No},
                         EscapeCase{MessageButtons::YesNoCancel, MessageAnswer::Cancel}}) {
        SeenBox seen;
        AnswerNextBox(seen, [](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); });
        platform::QtMessageBoxes boxes;
        EXPECT_EQ(
            boxes.Show(test::Gbk("是否退出？"), test::Gbk("询问："), c.buttons, MessageIcon::None),
            c.answer);
        // Button count is the enum value plus one: Ok gives 1 button, YesNo 2 and YesNoCancel 3.
        EXPECT_EQ(seen.buttonCount, static_cast<int>(c.buttons) + 1);
    }
}

TEST_F(QtServicesTest, TextsTitleIconAndNoOwner) {
    SeenBox seen;
    AnswerNextBox(seen, [](QMessageBox* box) { box->button(QMessageBox::Yes)->click(); });
    platform::QtMessageBoxes boxes;
    // The first argument is the text and the second the title; both are passed as Gbk bytes and
    // are expected back as the same words in UTF-8.
    EXPECT_EQ(boxes.Show(test::Gbk("已运行本程序，请勿重复运行！"), test::Gbk("友情提醒:"),
                         MessageButtons::YesNoCancel, MessageIcon::Error),
              MessageAnswer::Yes);
    EXPECT_EQ(seen.title, QString::fromUtf8("友情提醒:"));
    EXPECT_EQ(seen.text, QString::fromUtf8("已运行本程序，请勿重复运行！"));
    // MessageIcon::Error must come up as QMessageBox::Critical.
    EXPECT_EQ(seen.icon, QMessageBox::Critical);
    EXPECT_FALSE(seen.owned);
}

TEST_F(QtServicesTest, WorkRunsOnAnotherThreadWhileEventsAreServed) {
    std::thread::id workThread;
    // Atomic because the worker thread reads release while this thread's timer writes it.
    std::atomic<bool> timerFired = false;
    std::atomic<bool> release = false;
    // The work waits for a timer of this thread: it would never end if events were not served.
    QTimer::singleShot(20, [&] {
        timerFired = true;
        release = true;
    });
    // Returns only after the work ends, and the work ends only when the 20 ms timer fires, so the
    // call has to serve events while it waits.
    platform::RunWithoutFreezing([&] {
        workThread = std::this_thread::get_id();
        while (!release) {
            std::this_thread::yield();
        }
    });
    EXPECT_TRUE(timerFired);
    EXPECT_NE(workThread, std::this_thread::get_id());
}

TEST_F(QtServicesTest, WorkThatEndsAtOnceStillReturns) {
    int runs = 0;
    // Work that is already over before any waiting begins must still run exactly once, and the
    // call must still return.
    platform::RunWithoutFreezing([&] { ++runs; });
    EXPECT_EQ(runs, 1);
}

} // namespace
} // namespace vexmora
