#include "shell/SettingHandlers.h"

#include <optional>

#include "acquire/PadAndScale.h"
#include "shell/MenuMarks.h"
#include "shell/Paths.h"
#include "shell/Settings.h"
#include "shell/ShellServices.h"
#include "shell/WindowModel.h"

namespace vexmora {
namespace {

constexpr int kPositionOwnStyle = 3;
constexpr int kMillisecondsPerIntervalStep = 600000;

template <typename Control> SettingKey KeyOf(Control control) {
    for (const OptionKey& option : OptionKeys()) {
        if (const Control* shown = std::get_if<Control>(&option.control);
            shown && *shown == control) {
            return option.key;
        }
    }
    return SettingKey::SetWallpaper; // every box and list has its key in OptionKeys
}

void WriteOption(const ShellServices& services, CheckBoxId box) {
    SettingsStore(SettingsFile(services.runDirectory))
        .WriteSetting(KeyOf(box), FlagText(services.model.IsChecked(box)));
}

void WriteOption(const ShellServices& services, ListId list) {
    SettingsStore(SettingsFile(services.runDirectory))
        .WriteSetting(KeyOf(list), IndexText(services.model.SelectedIndex(list)));
}

// The list and item a tray item of a list's submenu stands for.
struct ListItem {
    ListId list;
    int index;
};
std::optional<ListItem> ListItemOf(MenuItemId item) {
    for (ListId list : kAllLists) {
        const std::size_t first = IndexOf(FirstMenuItemOf(list));
        if (IndexOf(item) >= first && IndexOf(item) < first + ItemCount(list)) {
            return ListItem{list, static_cast<int>(IndexOf(item) - first)};
        }
    }
    return std::nullopt;
}

std::optional<CheckBoxId> CheckBoxOf(MenuItemId item) {
    for (CheckBoxId box : kAllCheckBoxes) {
        if (MenuItemOf(box) == item) {
            return box;
        }
    }
    return std::nullopt;
}

// The strip follows the settings, not where the picture shown came from: after a fallback to
// the other source the two differ, and the settings are what the next cycle will frame with.
PadStripKind StripForSettings(const WindowModel& model) {
    if (model.SelectedIndex(ListId::Quality) == 0) {
        return PadStripKind::Fast550;
    }
    return model.SelectedIndex(ListId::Source) == 0 ? PadStripKind::FengYunHd1024
                                                    : PadStripKind::HimawariHd1100;
}

} // namespace

void SettingHandlers::CheckBoxClicked(CheckBoxId box) {
    WindowModel& model = services_.model;
    const bool checked = model.IsChecked(box);
    switch (box) {
    case CheckBoxId::SetWallpaper:
        MirrorMenuMarks(model, box);
        WriteOption(services_, box);
        if (checked) {
            ApplyByPosition();
        }
        break;
    case CheckBoxId::StartWithSystem:
        WriteOption(services_, box);
        if (services_.setAutostart) {
            services_.setAutostart(checked);
        }
        MirrorMenuMarks(model, box);
        break;
    case CheckBoxId::RunInBackground:
        // Acts only at the next start.
        MirrorMenuMarks(model, box);
        WriteOption(services_, box);
        break;
    case CheckBoxId::SwitchOnFailure:
        WriteOption(services_, box);
        MirrorMenuMarks(model, box);
        break;
    }
}

void SettingHandlers::ListSelected(ListId list) {
    WindowModel& model = services_.model;
    switch (list) {
    case ListId::Position:
        WriteOption(services_, list);
        MirrorMenuMarks(model, list);
        if (model.IsChecked(CheckBoxId::SetWallpaper)) {
            ApplyByPosition();
        }
        break;
    case ListId::Size:
        WriteOption(services_, list);
        MirrorMenuMarks(model, list);
        if (model.IsChecked(CheckBoxId::SetWallpaper)) {
            ReframeAndApply();
        }
        break;
    case ListId::Source:
    case ListId::Quality:
        MirrorMenuMarks(model, list);
        if (services_.refreshNow) {
            services_.refreshNow();
        }
        WriteOption(services_, list);
        break;
    case ListId::Interval: {
        WriteOption(services_, list);
        MirrorMenuMarks(model, list);
        // Every call restarts the countdown; 0 (no automatic refresh) stops the timer.
        const int interval = model.SelectedIndex(list);
        model.SetTimerPeriod(interval > 0 ? interval * kMillisecondsPerIntervalStep : 0);
        break;
    }
    }
}

bool SettingHandlers::MenuItemChosen(MenuItemId item) {
    WindowModel& model = services_.model;
    if (const auto listItem = ListItemOf(item)) {
        model.SelectIndex(listItem->list, listItem->index);
        ListSelected(listItem->list);
        return true;
    }
    const auto box = CheckBoxOf(item);
    if (!box) {
        return false;
    }
    if (*box == CheckBoxId::SwitchOnFailure) {
        const bool mark = !model.IsMenuChecked(item);
        model.SetMenuChecked(item, mark);
        model.SetChecked(*box, mark);
        CheckBoxClicked(*box);
    } else {
        FlagItemChosen(*box);
    }
    return true;
}

void SettingHandlers::FlagItemChosen(CheckBoxId box) {
    WindowModel& model = services_.model;
    const MenuItemId item = MenuItemOf(box);
    const bool mark = !model.IsMenuChecked(item);
    model.SetMenuChecked(item, mark);
    model.SetChecked(box, mark);
    WriteOption(services_, box);
    // The wallpaper item does not apply the wallpaper: the next cycle does.
    if (box == CheckBoxId::StartWithSystem && services_.setAutostart) {
        services_.setAutostart(mark);
    }
}

void SettingHandlers::ApplyByPosition() {
    const Text picture = DataFolder(services_.runDirectory) + kWallpaperPictureName;
    const int position = services_.model.SelectedIndex(ListId::Position);
    if (position == kPositionOwnStyle) {
        services_.wallpaper.ApplyWallpaper(picture);
    } else {
        services_.wallpaper.SetDesktopWallpaper(picture, position);
    }
}

void SettingHandlers::ReframeAndApply() {
    const WindowModel& model = services_.model;
    const CycleSize size = CycleSizeFor(model.SelectedIndex(ListId::Size));
    // The picture is held, not copied: a cycle may replace the model's picture meanwhile.
    // PadAndScale waits for a cycle that is framing, so their writes of "vxmr.png" never mix.
    const std::shared_ptr<const Bytes> picture = model.Picture();
    PadAndScale(*picture, PadStrip(StripForSettings(model)), size,
                DataFolder(services_.runDirectory));
    ApplyByPosition();
}

} // namespace vexmora
