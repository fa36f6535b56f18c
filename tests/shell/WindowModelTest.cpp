/*
 * Tests WindowModel, the window state a worker thread and the user-interface thread share: check
 * boxes, list indexes, menu marks, enabled controls, timer period, picture and log. Changes reach
 * listeners through Subscribe, and a listener lasts as long as its Subscription object. The log is
 * read by position, so a reader asks LogSince with the end it got last time and receives only
 * newer text, or the whole log again once that position has been trimmed away.
 */
#include "shell/WindowModel.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace vexmora {
namespace {

TEST(WindowModel, StartsAsANewWindow) {
    WindowModel model;
    WindowState state = model.Snapshot();
    for (bool checked : state.checked) {
        EXPECT_FALSE(checked);
    }
    for (int selected : state.selected) {
        EXPECT_EQ(selected, 0);
    }
    for (std::size_t i = 0; i < kMenuItemCount; ++i) {
        EXPECT_FALSE(state.menuChecked[i]);
        EXPECT_TRUE(state.menuEnabled[i]);
    }
    for (bool enabled : state.controlEnabled) {
        EXPECT_TRUE(enabled);
    }
    EXPECT_EQ(state.timerPeriodMs, 0);
    EXPECT_EQ(model.PictureSize(), 0u);
    EXPECT_TRUE(model.LogText().empty());
}

// Out-of-range indexes are clamped rather than refused: Size given 7 takes 3 (its last index),
// Quality 99 takes 1, and any negative index becomes -1, meaning no selection.
TEST(WindowModel, ListsLimitTheIndexAsADropDownListDoes) {
    struct Case {
        ListId list;
        int given;
        int taken;
    };
    for (const Case& c :
         {Case{ListId::Size, 7, 3}, Case{ListId::Size, 3, 3}, Case{ListId::Source, 2, 1},
          Case{ListId::Quality, 99, 1}, Case{ListId::Source, -2, -1},
          Case{ListId::Interval, -1, -1}, Case{ListId::Position, 0, 0}}) {
        WindowModel model;
        EXPECT_EQ(model.SelectIndex(c.list, c.given), c.taken);
        EXPECT_EQ(model.SelectedIndex(c.list), c.taken);
    }
}

// Each setter notifies only when the stored value changes, so the repeated calls at 503 and 509
// add nothing, but SetTimerPeriod notifies on every call so that each setting restarts the timer.
TEST(WindowModel, NotifiesRealChangesOnlyButEveryTimerSetting) {
    WindowModel model;
    std::vector<WindowChange> changes;
    auto subscription = model.Subscribe([&](const WindowChange& c) { changes.push_back(c); });
    using Kind = WindowChange::Kind;

    model.SetChecked(CheckBoxId::RunInBackground, true);
    model.SetChecked(CheckBoxId::RunInBackground, true);
    // Size already holds index 0, so nothing is notified; the 9 that follows clamps to 3, which is
    // a real change.
    model.SelectIndex(ListId::Size, 0);
    model.SelectIndex(ListId::Size, 9);
    model.SetMenuChecked(MenuItemId::Size1280, true);
    model.SetMenuEnabled(MenuItemId::RefreshNow, false);
    model.SetEnabled(ControlId::SettingsGroup, false);
    model.SetEnabled(ControlId::SettingsGroup, false);
    model.SetTimerPeriod(100);
    model.SetTimerPeriod(100);
    // An empty append leaves the log unchanged and sends no Log change.
    model.AppendLog("");
    model.AppendLog("x\r\n");
    model.SetPicture(Bytes{1, 2});

    std::vector<WindowChange> expected = {{Kind::CheckBox, IndexOf(CheckBoxId::RunInBackground)},
                                          {Kind::List, IndexOf(ListId::Size)},
                                          {Kind::MenuMark, IndexOf(MenuItemId::Size1280)},
                                          {Kind::MenuEnabled, IndexOf(MenuItemId::RefreshNow)},
                                          {Kind::ControlEnabled, IndexOf(ControlId::SettingsGroup)},
                                          {Kind::Timer},
                                          {Kind::Timer},
                                          {Kind::Log},
                                          {Kind::Picture}};
    EXPECT_EQ(changes, expected);
    // TimerGeneration counts both settings to 100, not only the first.
    EXPECT_EQ(model.TimerGeneration(), 2u);
}

TEST(WindowModel, ANegativeTimerPeriodStopsTheTimer) {
    WindowModel model;
    // A negative period reads back as 0, the state of a timer that is not running.
    model.SetTimerPeriod(-600000);
    EXPECT_EQ(model.TimerPeriod(), 0);
}

TEST(WindowModel, EndedSubscriptionsHearNothing) {
    WindowModel model;
    int calls = 0;
    {
        auto subscription = model.Subscribe([&](const WindowChange&) { ++calls; });
        model.SetChecked(CheckBoxId::SetWallpaper, true);
        // Moving a subscription keeps the listener attached, so the change at 542 is still heard;
        // leaving the block destroys `moved`, which is why the change at 544 adds no third call.
        WindowModel::Subscription moved = std::move(subscription);
        model.SetChecked(CheckBoxId::SetWallpaper, false);
    }
    model.SetChecked(CheckBoxId::SetWallpaper, true);
    EXPECT_EQ(calls, 2);
}

TEST(WindowModel, AListenerMayChangeTheModelInTurn) {
    WindowModel model;
    // The listener runs inside SetChecked and itself calls IsChecked and SetMenuChecked on the
    // same model, so the model has to allow this nested use from within a notification.
    auto subscription = model.Subscribe([&](const WindowChange& c) {
        if (c.kind == WindowChange::Kind::CheckBox) {
            model.SetMenuChecked(MenuItemId::SetWallpaper,
                                 model.IsChecked(CheckBoxId::SetWallpaper));
        }
    });
    model.SetChecked(CheckBoxId::SetWallpaper, true);
    EXPECT_TRUE(model.IsMenuChecked(MenuItemId::SetWallpaper));
}

TEST(WindowModel, PictureIsSharedNotCopied) {
    WindowModel model;
    model.SetPicture(Bytes(1000, 7));
    auto first = model.Picture();
    auto second = model.Picture();
    // Both calls return the same shared buffer; SetPicture swaps in a new one, so `first` keeps
    // its 1000 bytes.
    EXPECT_EQ(first.get(), second.get());
    model.SetPicture(Bytes{});
    EXPECT_EQ(first->size(), 1000u); // a reader keeps the picture it took
    EXPECT_EQ(model.PictureSize(), 0u);
}

TEST(WindowModel, LogReadersGetWhatWasAddedSinceTheirLastRead) {
    WindowModel model;
    model.AppendLog("9时5分3秒 a\r\n");
    WindowModel::LogDelta first = model.LogSince(0);
    EXPECT_FALSE(first.reset);
    EXPECT_EQ(first.text, "9时5分3秒 a\r\n");
    model.AppendLog("b\r\n");
    model.AppendLog("c\r\n");
    // first.end marks where the earlier read stopped, so only "b" and "c" come back.
    WindowModel::LogDelta second = model.LogSince(first.end);
    EXPECT_FALSE(second.reset);
    EXPECT_EQ(second.text, "b\r\nc\r\n");
    EXPECT_TRUE(model.LogSince(second.end).text.empty());
}

TEST(WindowModel, LogKeepsOnlyItsNewestLines) {
    WindowModel model;
    std::uint64_t position = model.LogSince(0).end;
    for (std::size_t i = 0; i < 3 * WindowModel::kLogLineLimit; ++i) {
        model.AppendLog("line " + std::to_string(i) + "\r\n");
        WindowModel::LogDelta delta = model.LogSince(position);
        EXPECT_FALSE(delta.reset) << "a reader that keeps up never starts afresh";
        position = delta.end;
    }
    Text log = model.LogText();
    std::size_t lines = static_cast<std::size_t>(std::count(log.begin(), log.end(), '\n'));
    EXPECT_GE(lines, WindowModel::kLogLineLimit);
    // Trimming works in batches, so up to a tenth above the limit may remain before the oldest
    // lines go.
    EXPECT_LE(lines, WindowModel::kLogLineLimit + WindowModel::kLogLineLimit / 10);
    EXPECT_EQ(log.substr(log.size() - 12), "line 14999\r\n");
    EXPECT_EQ(log.rfind("line ", 0), 0u) << "trimmed at a line start";
    // A reader that fell behind a trim gets the whole log again.
    WindowModel::LogDelta stale = model.LogSince(1);
    EXPECT_TRUE(stale.reset);
    EXPECT_EQ(stale.text, log);
}

// A worker thread writes while the user-interface thread reads and writes (run under the TSan
// preset to see the locking).
TEST(WindowModel, WorkerAndUiThreadsShareTheModel) {
    WindowModel model;
    std::atomic<int> notifications{0};
    auto subscription = model.Subscribe([&](const WindowChange&) { ++notifications; });
    std::thread worker([&] {
        for (int i = 0; i < 2000; ++i) {
            model.SetEnabled(ControlId::SettingsGroup, i % 2 == 0);
            model.AppendLog("x\r\n");
            model.SetPicture(Bytes(static_cast<std::size_t>(i % 7), 1));
            model.SetTimerPeriod(i % 3 * 600000);
            (void)model.SelectedIndex(ListId::Size);
        }
    });
    std::uint64_t position = 0;
    for (int i = 0; i < 2000; ++i) {
        model.SelectIndex(ListId::Size, i % 4);
        (void)model.Snapshot();
        position = model.LogSince(position).end;
        (void)model.Picture()->size();
    }
    worker.join();
    // Each of the 2000 appends adds 3 bytes, and 2000 lines stay under the limit, so nothing is
    // trimmed and the total is exact.
    EXPECT_EQ(model.LogText().size(), 2000u * 3u);
    // Every log append, every timer setting and every alternating enable notifies, which gives at
    // least 6000 notifications.
    EXPECT_GE(notifications.load(), 2000 * 3);
}

} // namespace
} // namespace vexmora
