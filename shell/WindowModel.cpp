/*
 * Holds the window's state behind one mutex and reports each change to its subscribers. Every
 * setter writes under mutex_, returns early when the value is unchanged, and only then calls
 * Notify with mutex_ released. A listener may therefore read the model, or change it again, from
 * inside its call. Subscriptions unregister themselves when they are destroyed. The log keeps an
 * absolute byte offset of its front, so readers using LogSince can follow it across trims.
 */
#include "shell/WindowModel.h"

#include <algorithm>
#include <utility>

namespace vexmora {

WindowModel::Subscription::~Subscription() {
    Reset();
}

// The moved-from object is left with no model, so only one of the two will unsubscribe the id.
WindowModel::Subscription::Subscription(Subscription&& other) noexcept
    : model_(std::exchange(other.model_, nullptr)), id_(std::exchange(other.id_, 0)) {}

WindowModel::Subscription& WindowModel::Subscription::operator=(Subscription&& other) noexcept {
    // Without this check, a self-move would first unsubscribe its own id and then keep a dead
    // registration.
    if (this != &other) {
        Reset();
        model_ = std::exchange(other.model_, nullptr);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

void WindowModel::Subscription::Reset() {
    if (model_) {
        model_->Unsubscribe(id_);
        model_ = nullptr;
    }
}

// The picture starts as an empty buffer, not null, so Picture and PictureSize can dereference it.
// Enabled flags start true, and everything else in state_ is value-initialised (false, 0, first
// list item).
WindowModel::WindowModel() : picture_(std::make_shared<const Bytes>()) {
    state_.menuEnabled.fill(true);
    state_.controlEnabled.fill(true);
}

WindowModel::Subscription WindowModel::Subscribe(Listener listener) {
    std::lock_guard lock(listenersMutex_);
    // Ids start at 1 and only increase, so a stale Subscription cannot remove a newer listener
    // that reuses its id.
    std::uint64_t id = nextListenerId_++;
    listeners_.emplace_back(id, std::move(listener));
    return Subscription(this, id);
}

void WindowModel::Unsubscribe(std::uint64_t id) {
    std::lock_guard lock(listenersMutex_);
    // An id that is already gone is a no-op.
    std::erase_if(listeners_, [id](const auto& entry) { return entry.first == id; });
}

void WindowModel::Notify(const WindowChange& change) {
    // Listeners run with listenersMutex_ held. Because that mutex is recursive, a listener that
    // calls a setter re-enters Notify on the same thread without deadlocking.
    std::lock_guard lock(listenersMutex_);
    for (const auto& entry : listeners_) {
        entry.second(change);
    }
}

bool WindowModel::IsChecked(CheckBoxId box) const {
    std::lock_guard lock(mutex_);
    return state_.checked[IndexOf(box)];
}

void WindowModel::SetChecked(CheckBoxId box, bool checked) {
    {
        std::lock_guard lock(mutex_);
        // exchange returns the old value. Equal means nothing changed, so no listener hears about
        // it.
        if (std::exchange(state_.checked[IndexOf(box)], checked) == checked) {
            return;
        }
    }
    // Called after mutex_ is released. mutex_ is not recursive, so a listener reading the model
    // would deadlock if it were still held.
    Notify({WindowChange::Kind::CheckBox, IndexOf(box)});
}

int WindowModel::SelectedIndex(ListId list) const {
    std::lock_guard lock(mutex_);
    return state_.selected[IndexOf(list)];
}

int WindowModel::SelectIndex(ListId list, int index) {
    // Clamped before locking, with ItemCount read outside mutex_. With four items, index 9 gives 3
    // and -5 gives -1. A list with no items yields -1 for any index.
    int taken = index < 0 ? -1 : std::min(index, ItemCount(list) - 1);
    {
        std::lock_guard lock(mutex_);
        if (std::exchange(state_.selected[IndexOf(list)], taken) == taken) {
            // The clamped index is returned even when the selection did not change.
            return taken;
        }
    }
    Notify({WindowChange::Kind::List, IndexOf(list)});
    return taken;
}

bool WindowModel::IsMenuChecked(MenuItemId item) const {
    std::lock_guard lock(mutex_);
    return state_.menuChecked[IndexOf(item)];
}

void WindowModel::SetMenuChecked(MenuItemId item, bool checked) {
    {
        std::lock_guard lock(mutex_);
        if (std::exchange(state_.menuChecked[IndexOf(item)], checked) == checked) {
            return;
        }
    }
    Notify({WindowChange::Kind::MenuMark, IndexOf(item)});
}

bool WindowModel::IsMenuEnabled(MenuItemId item) const {
    std::lock_guard lock(mutex_);
    return state_.menuEnabled[IndexOf(item)];
}

void WindowModel::SetMenuEnabled(MenuItemId item, bool enabled) {
    {
        std::lock_guard lock(mutex_);
        if (std::exchange(state_.menuEnabled[IndexOf(item)], enabled) == enabled) {
            return;
        }
    }
    Notify({WindowChange::Kind::MenuEnabled, IndexOf(item)});
}

bool WindowModel::IsEnabled(ControlId control) const {
    std::lock_guard lock(mutex_);
    return state_.controlEnabled[IndexOf(control)];
}

void WindowModel::SetEnabled(ControlId control, bool enabled) {
    {
        std::lock_guard lock(mutex_);
        if (std::exchange(state_.controlEnabled[IndexOf(control)], enabled) == enabled) {
            return;
        }
    }
    Notify({WindowChange::Kind::ControlEnabled, IndexOf(control)});
}

std::shared_ptr<const Bytes> WindowModel::Picture() const {
    std::lock_guard lock(mutex_);
    return picture_;
}

std::size_t WindowModel::PictureSize() const {
    std::lock_guard lock(mutex_);
    return picture_->size();
}

void WindowModel::SetPicture(Bytes picture) {
    SetPicture(std::make_shared<const Bytes>(std::move(picture)));
}

void WindowModel::SetPicture(std::shared_ptr<const Bytes> picture) {
    // Turning null into an empty buffer keeps Picture's promise never to return null.
    if (!picture) {
        picture = std::make_shared<const Bytes>();
    }
    {
        std::lock_guard lock(mutex_);
        picture_ = std::move(picture);
    }
    // Always notifies, even when the same buffer is set again.
    Notify({WindowChange::Kind::Picture});
}

void WindowModel::AppendLog(const Text& text) {
    // Empty text neither changes the log nor notifies.
    if (text.empty()) {
        return;
    }
    {
        std::lock_guard lock(mutex_);
        log_ += text;
        // Lines are counted as newline bytes, so text without a trailing newline adds nothing
        // until a newline arrives.
        logLines_ += static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
        // Trim in steps rather than on every line, so a reader rarely has to start afresh.
        constexpr std::size_t slack = kLogLineLimit / 10;
        // The slack is 500, so trimming starts only above 5500 lines and cuts back to 5000. For
        // example, at 5501 lines, 501 lines are dropped by cutting just past the 501st newline.
        if (logLines_ > kLogLineLimit + slack) {
            std::size_t drop = logLines_ - kLogLineLimit;
            std::size_t cut = 0;
            for (std::size_t i = 0; i < drop; ++i) {
                cut = log_.find('\n', cut) + 1;
            }
            log_.erase(0, cut);
            // logStart_ grows by the bytes removed, so positions handed out by LogSince stay
            // absolute across trims.
            logStart_ += cut;
            logLines_ -= drop;
        }
    }
    Notify({WindowChange::Kind::Log});
}

Text WindowModel::LogText() const {
    std::lock_guard lock(mutex_);
    return log_;
}

WindowModel::LogDelta WindowModel::LogSince(std::uint64_t position) const {
    std::lock_guard lock(mutex_);
    LogDelta delta;
    delta.end = logStart_ + log_.size();
    // Say logStart_ is 100 and the log holds 50 bytes, so end is 150. Position 120 returns the
    // last 30 bytes. Position 90 points into dropped text and position 200 lies past the end, so
    // both return the whole log with reset set.
    if (position < logStart_ || position > delta.end) {
        delta.reset = true;
        delta.text = log_;
    } else {
        delta.text = log_.substr(static_cast<std::size_t>(position - logStart_));
    }
    return delta;
}

int WindowModel::TimerPeriod() const {
    std::lock_guard lock(mutex_);
    return state_.timerPeriodMs;
}

void WindowModel::SetTimerPeriod(int milliseconds) {
    {
        std::lock_guard lock(mutex_);
        // A negative period is stored as 0 (stopped). The generation rises on every call, and
        // every call notifies, so a mirror restarts the countdown even when the period is
        // unchanged.
        state_.timerPeriodMs = std::max(milliseconds, 0);
        ++timerGeneration_;
    }
    Notify({WindowChange::Kind::Timer});
}

std::uint64_t WindowModel::TimerGeneration() const {
    std::lock_guard lock(mutex_);
    return timerGeneration_;
}

// A copy of state_ only; the picture and the log have their own getters.
WindowState WindowModel::Snapshot() const {
    std::lock_guard lock(mutex_);
    return state_;
}

} // namespace vexmora
