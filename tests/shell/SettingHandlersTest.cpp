/*
 * Tests how SettingHandlers reacts to check-box clicks, list selections and tray menu choices. The
 * fixture runs the handlers over the shell's fakes and merges every visible effect into one
 * ordered trace: model notifications, wallpaper, autostart and refresh calls, and settings-file
 * changes. File changes are found by diffing the file against its last reading each time another
 * event is noted. Table-driven cases compare that trace with the expected sequence. Separate tests
 * check the exact settings-file bytes, the framed wallpaper file written on a size change, the
 * strip chosen from quality and source, and writes racing a cycle worker.
 */
#include "shell/SettingHandlers.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "acquire/PadAndScale.h"
#include "imaging/BmpCodec.h"
#include "platform/ImageCodec.h"
#include "shell/MenuMarks.h"
#include "shell/Paths.h"
#include "shell/Settings.h"
#include "tests/shell/ShellFakes.h"

namespace vexmora {
namespace {

using test::Trace;

// Looked up by WindowChange::index for check-box changes, next to kAllCheckBoxes at the same
// index, so the order must match that array.
constexpr std::array<const char*, kCheckBoxCount> kBoxNames = {
    "SetWallpaper", "StartWithSystem", "RunInBackground", "SwitchOnFailure"};
constexpr std::array<const char*, kListCount> kListNames = {"Position", "Size", "Source", "Quality",
                                                            "Interval"};
// Indexed both by a change's index cast to MenuItemId and by IndexOf(item), so the order must
// follow the MenuItemId values.
constexpr std::array<const char*, kMenuItemCount> kItemNames = {"ShowWindow",
                                                                "RefreshNow",
                                                                "SetWallpaper",
                                                                "StartWithSystem",
                                                                "RunInBackground",
                                                                "IntervalNone",
                                                                "IntervalTen",
                                                                "IntervalTwenty",
                                                                "IntervalThirty",
                                                                "SourceFengYun",
                                                                "SourceHimawari",
                                                                "QualityFast",
                                                                "QualityHd",
                                                                "PositionCentre",
                                                                "PositionTile",
                                                                "PositionStretch",
                                                                "PositionSystem",
                                                                "Size640",
                                                                "Size800",
                                                                "Size1024",
                                                                "Size1280",
                                                                "SwitchOnFailure",
                                                                "Exit"};
// Entry i names the key SettingKey(i) in SettingLines; a key whose file text matches none of these
// eleven keeps that text in the trace.
constexpr std::array<const char*, 11> kKeyNames = {
    "SetWallpaper",  "StartWithSystem", "RunInBackground", "SwitchOnFailure", "Position",
    "Size",          "Source",          "Quality",         "Interval",        "LastCheckDay",
    "IgnoredVersion"};

// Reads the whole file as raw bytes. A file that cannot be opened reads as an empty string, so
// SettingLines gives no lines before the first write.
std::string ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The settings file's "key=value" lines, keys and flag values in readable names.
std::map<std::string, std::string> SettingLines(const std::filesystem::path& file) {
    std::map<std::string, std::string> lines;
    std::istringstream in(ReadBytes(file));
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        const auto equals = line.find('=');
        if (equals == std::string::npos) {
            continue;
        }
        std::string key = line.substr(0, equals);
        std::string value = line.substr(equals + 1);
        for (std::size_t i = 0; i < kKeyNames.size(); ++i) {
            if (key == KeyText(static_cast<SettingKey>(i))) {
                key = kKeyNames[i];
            }
        }
        // Flag values become yes or no so expected traces need no file text; any other value is
        // kept as written.
        value = value == FlagText(true) ? "yes" : value == FlagText(false) ? "no" : value;
        lines[key] = value;
    }
    return lines;
}

// The handlers over the shell's fakes, with every effect in one trace: the settings file's
// changes ("write"), the model's marks, boxes, lists and timer, the wallpaper, refresh and
// autostart calls, in the order they happened.
class SettingHandlersTest : public testing::Test {
protected:
    // Turns the two wallpaper calls into trace events: a desktop call records the position it was
    // given, the own-apply call records none.
    class TracedWallpaper : public WallpaperActions {
    public:
        explicit TracedWallpaper(SettingHandlersTest& test) : test_(test) {}
        void SetDesktopWallpaper(const Text& path, int position) override {
            test_.Note("wallpaper " + std::to_string(position) + " " + test_.Short(path));
        }
        void ApplyWallpaper(const Text& path) override {
            test_.Note("wallpaper-own " + test_.Short(path));
        }

    private:
        SettingHandlersTest& test_;
    };

    SettingHandlersTest() {
        // Stored in the subscription member, which is declared after rig and so destroyed before
        // rig's model. Kinds not listed here add nothing to the trace.
        subscription = rig.model.Subscribe([this](const WindowChange& change) {
            const WindowModel& model = rig.model;
            switch (change.kind) {
            case WindowChange::Kind::CheckBox:
                Note(std::string("box ") + kBoxNames[change.index] +
                     (model.IsChecked(kAllCheckBoxes[change.index]) ? " on" : " off"));
                break;
            case WindowChange::Kind::List:
                Note(std::string("list ") + kListNames[change.index] + " " +
                     std::to_string(model.SelectedIndex(kAllLists[change.index])));
                break;
            case WindowChange::Kind::MenuMark:
                Note(std::string("mark ") + kItemNames[change.index] +
                     (model.IsMenuChecked(static_cast<MenuItemId>(change.index)) ? " on" : " off"));
                break;
            case WindowChange::Kind::Timer:
                Note("timer " + std::to_string(model.TimerPeriod()));
                break;
            default:
                break;
            }
        });
    }

    // Records an event after the settings writes that came before it.
    void Note(const std::string& event) {
        // Writes are only seen when the file is diffed, so diffing before each event puts a write
        // ahead of the first event that followed it. This is why "write StartWithSystem=yes" lands
        // just before "autostart on".
        NoteWrites();
        rig.trace.push_back(event);
    }
    void NoteWrites() {
        // Only keys that are new or have a new value are reported, in the map's sorted key order
        // when several change between two events; a removed key reports nothing.
        auto now = SettingLines(rig.settingsPath());
        for (const auto& [key, value] : now) {
            auto before = written.find(key);
            if (before == written.end() || before->second != value) {
                rig.trace.push_back("write " + key + "=" + value);
            }
        }
        written = std::move(now);
    }

    Text Short(const Text& path) const {
        // Cuts the data folder's vxmr.png path down to its file name, so expected traces do not
        // depend on the temporary run folder.
        return path == DataFolder(services.runDirectory) + "vxmr.png" ? "vxmr.png" : path;
    }

    // The effects of one action, from a clean trace.
    Trace Effects(const std::function<void()>& action) {
        // The first diff takes up writes made while the case was set up, so the returned trace
        // holds only the action's own effects. The last diff catches writes made after the
        // action's final notified event.
        NoteWrites();
        rig.trace.clear();
        action();
        NoteWrites();
        return rig.trace;
    }

    std::filesystem::path wallpaperPicture() const { return rig.runFolder() / "data" / "vxmr.png"; }

    test::ShellRig rig;
    TracedWallpaper wallpaper{*this};
    // The rig's services, except that wallpaper goes through the traced fake and the autostart and
    // refresh callbacks add trace events.
    ShellServices services{rig.model,
                           rig.host,
                           rig.messages,
                           rig.browser,
                           wallpaper,
                           rig.services.runDirectory,
                           [this](bool on) { Note(on ? "autostart on" : "autostart off"); },
                           [this] { Note("refresh"); },
                           rig.services.fengYunPage,
                           rig.services.himawariPage,
                           rig.services.updatePage,
                           rig.services.dayOfMonth,
                           {}};
    // Declared after services, which it is built over, so member order guarantees services exists
    // first.
    SettingHandlers handlers{services};
    std::map<std::string, std::string> written;
    WindowModel::Subscription subscription;
};

// One user action: the state start-up left (marks mirrored from it), the change the view has
// already made to the model, the handler the view then runs, and the effects in order.
struct HandlerCase {
    const char* name;
    std::function<void(WindowModel&)> startState;
    std::function<void(WindowModel&)> viewChange;
    std::function<void(SettingHandlers&)> handler;
    Trace effects;
};
// Lets gtest name a failing case by its name rather than dumping the struct's bytes.
void PrintTo(const HandlerCase& c, std::ostream* out) {
    *out << c.name;
}

void Nothing(WindowModel&) {}

std::function<void(WindowModel&)> Box(CheckBoxId box, bool checked) {
    return [=](WindowModel& model) { model.SetChecked(box, checked); };
}
std::function<void(WindowModel&)> List(ListId list, int index) {
    return [=](WindowModel& model) { model.SelectIndex(list, index); };
}
// Copies both functions into the lambda, so a temporary argument such as kWallpaperOn combined
// with a List step stays usable after this returns.
std::function<void(WindowModel&)> Both(std::function<void(WindowModel&)> first,
                                       std::function<void(WindowModel&)> second) {
    return [=](WindowModel& model) {
        first(model);
        second(model);
    };
}
std::function<void(SettingHandlers&)> Clicked(CheckBoxId box) {
    return [=](SettingHandlers& handlers) { handlers.CheckBoxClicked(box); };
}
std::function<void(SettingHandlers&)> Selected(ListId list) {
    return [=](SettingHandlers& handlers) { handlers.ListSelected(list); };
}
std::function<void(SettingHandlers&)> Chosen(MenuItemId item) {
    // Settings items must report that they were handled; CommandItemsAreNotSettings checks the
    // false result for command items.
    return [=](SettingHandlers& handlers) { EXPECT_TRUE(handlers.MenuItemChosen(item)); };
}

class HandlerTable : public SettingHandlersTest, public testing::WithParamInterface<HandlerCase> {};

TEST_P(HandlerTable, WritesMirrorsAndActsInOrder) {
    const HandlerCase& c = GetParam();
    c.startState(rig.model);
    // Sets the menu marks to match the start state, so the expected mark changes are relative to
    // it; for example, Position 1 makes PositionTile the item switched off when Centre is chosen.
    MirrorMenuMarks(rig.model);
    c.viewChange(rig.model);
    EXPECT_EQ(Effects([&] { c.handler(handlers); }), c.effects);
}

using enum CheckBoxId;
using L = ListId;
using M = MenuItemId;

const auto kWallpaperOn = Box(SetWallpaper, true);

// Ticking the wallpaper box applies at once: a desktop call with the selected position, or the
// own-apply call for position 3. Unticking calls nothing. The autostart and switch boxes write
// before their mark changes, while the wallpaper and background boxes change the mark first.
INSTANTIATE_TEST_SUITE_P(
    CheckBoxes, HandlerTable,
    testing::Values(
        HandlerCase{"WallpaperTickedAppliesByTile",
                    List(L::Position, 1),
                    Box(SetWallpaper, true),
                    Clicked(SetWallpaper),
                    {"mark SetWallpaper on", "write SetWallpaper=yes", "wallpaper 1 vxmr.png"}},
        HandlerCase{"WallpaperTickedWithSystemStyleLeavesTheStyle",
                    List(L::Position, 3),
                    Box(SetWallpaper, true),
                    Clicked(SetWallpaper),
                    {"mark SetWallpaper on", "write SetWallpaper=yes", "wallpaper-own vxmr.png"}},
        HandlerCase{"WallpaperUntickedRestoresNothing",
                    kWallpaperOn,
                    Box(SetWallpaper, false),
                    Clicked(SetWallpaper),
                    {"mark SetWallpaper off", "write SetWallpaper=no"}},
        HandlerCase{"AutostartOn",
                    Nothing,
                    Box(StartWithSystem, true),
                    Clicked(StartWithSystem),
                    {"write StartWithSystem=yes", "autostart on", "mark StartWithSystem on"}},
        HandlerCase{"AutostartOff",
                    Box(StartWithSystem, true),
                    Box(StartWithSystem, false),
                    Clicked(StartWithSystem),
                    {"write StartWithSystem=no", "autostart off", "mark StartWithSystem off"}},
        HandlerCase{"BackgroundOnlyRecorded",
                    Nothing,
                    Box(RunInBackground, true),
                    Clicked(RunInBackground),
                    {"mark RunInBackground on", "write RunInBackground=yes"}},
        HandlerCase{"SwitchOnFailure",
                    Nothing,
                    Box(SwitchOnFailure, true),
                    Clicked(SwitchOnFailure),
                    {"write SwitchOnFailure=yes", "mark SwitchOnFailure on"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Mark pairs show the old item off and the new one on. Source and quality refresh before writing.
// The timer period is the interval in milliseconds: index 2 gives 20 × 60 × 1000 = 1200000, and
// index 0 gives 0.
INSTANTIATE_TEST_SUITE_P(
    Lists, HandlerTable,
    testing::Values(
        HandlerCase{"PositionWithWallpaperOff",
                    Nothing,
                    List(L::Position, 2),
                    Selected(L::Position),
                    {"write Position=2", "mark PositionCentre off", "mark PositionStretch on"}},
        HandlerCase{"PositionSystemWithWallpaperOn",
                    kWallpaperOn,
                    List(L::Position, 3),
                    Selected(L::Position),
                    {"write Position=3", "mark PositionCentre off", "mark PositionSystem on",
                     "wallpaper-own vxmr.png"}},
        HandlerCase{"PositionCentreWithWallpaperOn",
                    Both(kWallpaperOn, List(L::Position, 1)),
                    List(L::Position, 0),
                    Selected(L::Position),
                    {"write Position=0", "mark PositionCentre on", "mark PositionTile off",
                     "wallpaper 0 vxmr.png"}},
        HandlerCase{"SizeWithWallpaperOffOnlyRecords",
                    Nothing,
                    List(L::Size, 2),
                    Selected(L::Size),
                    {"write Size=2", "mark Size640 off", "mark Size1024 on"}},
        HandlerCase{
            "SizeWithWallpaperOnAppliesWithoutDownload",
            Both(kWallpaperOn, List(L::Position, 2)),
            List(L::Size, 1),
            Selected(L::Size),
            {"write Size=1", "mark Size640 off", "mark Size800 on", "wallpaper 2 vxmr.png"}},
        HandlerCase{
            "SourceRefreshesBeforeWriting",
            Nothing,
            List(L::Source, 1),
            Selected(L::Source),
            {"mark SourceFengYun off", "mark SourceHimawari on", "refresh", "write Source=1"}},
        HandlerCase{"QualityRefreshesBeforeWriting",
                    Nothing,
                    List(L::Quality, 1),
                    Selected(L::Quality),
                    {"mark QualityFast off", "mark QualityHd on", "refresh", "write Quality=1"}},
        HandlerCase{"IntervalRearmsTheTimer",
                    List(L::Interval, 1),
                    List(L::Interval, 2),
                    Selected(L::Interval),
                    {"write Interval=2", "mark IntervalTen off", "mark IntervalTwenty on",
                     "timer 1200000"}},
        HandlerCase{
            "NoAutomaticRefreshStopsTheTimer",
            List(L::Interval, 3),
            List(L::Interval, 0),
            Selected(L::Interval),
            {"write Interval=0", "mark IntervalNone on", "mark IntervalThirty off", "timer 0"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The view reports a tray item without touching the model: list items select their item and
// run the list's handler; check items toggle their own mark.
INSTANTIATE_TEST_SUITE_P(
    TrayItems, HandlerTable,
    testing::Values(
        HandlerCase{"ThirtyMinutes",
                    Nothing,
                    Nothing,
                    Chosen(M::IntervalThirty),
                    {"list Interval 3", "write Interval=3", "mark IntervalNone off",
                     "mark IntervalThirty on", "timer 1800000"}},
        HandlerCase{"CheckedSourceChosenAgainStillRefreshesAndWrites",
                    Nothing,
                    Nothing,
                    Chosen(M::SourceFengYun),
                    {"refresh", "write Source=0"}},
        HandlerCase{"Himawari",
                    Nothing,
                    Nothing,
                    Chosen(M::SourceHimawari),
                    {"list Source 1", "mark SourceFengYun off", "mark SourceHimawari on", "refresh",
                     "write Source=1"}},
        HandlerCase{"Hd",
                    Nothing,
                    Nothing,
                    Chosen(M::QualityHd),
                    {"list Quality 1", "mark QualityFast off", "mark QualityHd on", "refresh",
                     "write Quality=1"}},
        HandlerCase{"SystemPositionWithWallpaperOn",
                    kWallpaperOn,
                    Nothing,
                    Chosen(M::PositionSystem),
                    {"list Position 3", "write Position=3", "mark PositionCentre off",
                     "mark PositionSystem on", "wallpaper-own vxmr.png"}},
        HandlerCase{"Size1280WithWallpaperOff",
                    Nothing,
                    Nothing,
                    Chosen(M::Size1280),
                    {"list Size 3", "write Size=3", "mark Size640 off", "mark Size1280 on"}},
        HandlerCase{
            "SwitchItemRunsTheBoxHandler",
            Nothing,
            Nothing,
            Chosen(M::SwitchOnFailure),
            {"mark SwitchOnFailure on", "box SwitchOnFailure on", "write SwitchOnFailure=yes"}},
        HandlerCase{
            "SwitchItemOff",
            Box(SwitchOnFailure, true),
            Nothing,
            Chosen(M::SwitchOnFailure),
            {"mark SwitchOnFailure off", "box SwitchOnFailure off", "write SwitchOnFailure=no"}},
        HandlerCase{"WallpaperItemDoesNotApply",
                    List(L::Position, 2),
                    Nothing,
                    Chosen(M::SetWallpaper),
                    {"mark SetWallpaper on", "box SetWallpaper on", "write SetWallpaper=yes"}},
        HandlerCase{"WallpaperItemOff",
                    kWallpaperOn,
                    Nothing,
                    Chosen(M::SetWallpaper),
                    {"mark SetWallpaper off", "box SetWallpaper off", "write SetWallpaper=no"}},
        HandlerCase{"AutostartItem",
                    Nothing,
                    Nothing,
                    Chosen(M::StartWithSystem),
                    {"mark StartWithSystem on", "box StartWithSystem on",
                     "write StartWithSystem=yes", "autostart on"}},
        HandlerCase{"AutostartItemOff",
                    Box(StartWithSystem, true),
                    Nothing,
                    Chosen(M::StartWithSystem),
                    {"mark StartWithSystem off", "box StartWithSystem off",
                     "write StartWithSystem=no", "autostart off"}},
        HandlerCase{
            "BackgroundItemOff",
            Box(RunInBackground, true),
            Nothing,
            Chosen(M::RunInBackground),
            {"mark RunInBackground off", "box RunInBackground off", "write RunInBackground=no"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingHandlersTest, CommandItemsAreNotSettings) {
    // Command items return false and leave the trace empty; the streamed name says which item
    // failed.
    for (MenuItemId item : {M::ShowWindow, M::RefreshNow, M::Exit}) {
        EXPECT_EQ(Effects([&] { EXPECT_FALSE(handlers.MenuItemChosen(item)); }), Trace{})
            << kItemNames[IndexOf(item)];
    }
}

TEST_F(SettingHandlersTest, WritesTheSettingsFileBytes) {
    rig.model.SetChecked(SetWallpaper, true);
    handlers.CheckBoxClicked(SetWallpaper);
    rig.model.SelectIndex(L::Interval, 2);
    handlers.ListSelected(L::Interval);
    // The exact bytes: a section header, then only the two keys written, in the order written,
    // each line ending in CRLF, with the flag in its file text.
    EXPECT_EQ(ReadBytes(rig.settingsPath()), "[设置]\r\n设置壁纸=真\r\n刷新间隔=2\r\n");
}

// A picture as the cycle leaves it in the picture box: a BMP file.
Bytes SolidBmp(int width, int height, std::uint8_t blue, std::uint8_t green, std::uint8_t red) {
    platform::DecodedImage image;
    image.width = width;
    image.height = height;
    for (int i = 0; i < width * height; ++i) {
        image.pixels.insert(image.pixels.end(), {blue, green, red, 255});
    }
    return EncodeBmp(image).value();
}

// Reads a little-endian 32-bit field, starting from the most significant byte at offset + 3; bytes
// 00 04 00 00 give 1024.
std::int32_t Field32(const std::string& bytes, std::size_t offset) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i) {
        value = value << 8 | static_cast<unsigned char>(bytes.at(offset + i));
    }
    return static_cast<std::int32_t>(value);
}

TEST_F(SettingHandlersTest, SizeChangeReframesThePictureShownAtTheNewSize) {
    // No MirrorMenuMarks here, so the Size640 mark was never on and the trace turns on only the
    // new size's mark.
    rig.model.SetPicture(SolidBmp(550, 550, 200, 120, 40));
    rig.model.SetChecked(SetWallpaper, true);
    rig.model.SelectIndex(L::Size, 2);
    EXPECT_EQ(Effects([&] { handlers.ListSelected(L::Size); }),
              (Trace{"write Size=2", "mark Size1024 on", "wallpaper 0 vxmr.png"}));

    const std::string framed = ReadBytes(wallpaperPicture());
    // 54 is the 14-byte BMP file header plus the 40-byte info header. Width is at offset 18 and
    // height at offset 22; height may be negative for top-down rows, hence abs.
    ASSERT_GT(framed.size(), 54u);
    EXPECT_EQ(framed.substr(0, 2), "BM");
    EXPECT_EQ(Field32(framed, 18), 1024);
    EXPECT_EQ(std::abs(Field32(framed, 22)), 768);
    // The picture, not just the strips: the middle is the picture's colour.
    const auto decoded = DecodeBmp(Bytes(framed.begin(), framed.end()));
    ASSERT_TRUE(decoded);
    // Decoded pixels take four bytes each, so the pixel at row 384, column 512 of a 1024-wide
    // image starts at (384 × 1024 + 512) × 4 = 1574912; blue is 200 and red is 40, as in the
    // source picture.
    const std::size_t middle = (384u * 1024 + 512) * 4;
    EXPECT_EQ(decoded->pixels[middle], 200);
    EXPECT_EQ(decoded->pixels[middle + 2], 40);
}

TEST_F(SettingHandlersTest, SizeChangeBeforeAnyPictureFramesTheStripsAlone) {
    rig.model.SetChecked(SetWallpaper, true);
    rig.model.SelectIndex(L::Size, 1);
    EXPECT_EQ(Effects([&] { handlers.ListSelected(L::Size); }),
              (Trace{"write Size=1", "mark Size800 on", "wallpaper 0 vxmr.png"}));

    const std::string framed = ReadBytes(wallpaperPicture());
    ASSERT_GT(framed.size(), 54u);
    EXPECT_EQ(Field32(framed, 18), 800);
    EXPECT_EQ(std::abs(Field32(framed, 22)), 600);
    // Offset 10 holds the start of the pixel data. Each 800-pixel row takes 2400 bytes, a multiple
    // of four, so there is no row padding and the pixel data is exactly 800 × 600 × 3 = 1440000
    // bytes.
    const std::size_t pixels = static_cast<std::size_t>(Field32(framed, 10));
    EXPECT_EQ(framed.size() - pixels, 800u * 600 * 3);
    EXPECT_EQ(framed.find_first_not_of('\0', pixels), std::string::npos) << "not all black";
}

TEST_F(SettingHandlersTest, SizeChangeWithWallpaperOffLeavesThePictureFileAlone) {
    rig.model.SetPicture(SolidBmp(550, 550, 1, 2, 3));
    rig.model.SelectIndex(L::Size, 3);
    handlers.ListSelected(L::Size);
    // With the wallpaper box unticked, a size change writes only the setting and never creates the
    // framed file.
    EXPECT_FALSE(std::filesystem::exists(wallpaperPicture()));
}

// The strip follows the settings, not the picture: a picture 1242 pixels high gets a strip of a
// slightly different width from each of the three (205, 206 or 207 pixels); next to a picture
// about twice as wide as that, the difference moves the picture's edges in the framed file.
struct StripCase {
    int quality;
    int source;
    PadStripKind strip;
};
void PrintTo(const StripCase& c, std::ostream* out) {
    *out << "quality " << c.quality << ", source " << c.source;
}

class StripFromSettings : public SettingHandlersTest,
                          public testing::WithParamInterface<StripCase> {};

TEST_P(StripFromSettings, FramesWithTheStripOfTheSettings) {
    // A white 412 × 1242 picture: the strip widths differ at this height and the strips sit next
    // to a wide picture, so each strip gives a different framed file.
    const Bytes picture = SolidBmp(412, 1242, 255, 255, 255);
    rig.model.SetPicture(picture);
    rig.model.SetChecked(SetWallpaper, true);
    rig.model.SelectIndex(L::Quality, GetParam().quality);
    rig.model.SelectIndex(L::Source, GetParam().source);
    rig.model.SelectIndex(L::Size, 3);
    handlers.ListSelected(L::Size);
    const std::string framed = ReadBytes(wallpaperPicture());

    for (PadStripKind kind :
         {PadStripKind::Fast550, PadStripKind::FengYunHd1024, PadStripKind::HimawariHd1100}) {
        test::TempDir other;
        // PadAndScale gets the folder as the bytes Utf8ToGbkBytes produces.
        const Text folder = platform::Utf8ToGbkBytes(other.path().string());
        ASSERT_TRUE(PadAndScale(picture, PadStrip(kind), CycleSizeFor(3), folder));
        const bool same = ReadBytes(other.path() / "vxmr.png") == framed;
        // Exactly one strip kind must reproduce the handler's file. The table shows fast quality
        // uses Fast550 for either source, while HD depends on the source.
        EXPECT_EQ(same, kind == GetParam().strip) << "strip " << static_cast<int>(kind);
    }
}

INSTANTIATE_TEST_SUITE_P(QualityAndSource, StripFromSettings,
                         testing::Values(StripCase{0, 0, PadStripKind::Fast550},
                                         StripCase{0, 1, PadStripKind::Fast550},
                                         StripCase{1, 0, PadStripKind::FengYunHd1024},
                                         StripCase{1, 1, PadStripKind::HimawariHd1100}));

// A cycle frames on its worker while the user changes the size from the tray: each write of
// "vxmr.png" is whole, never a mix of the two.
TEST_F(SettingHandlersTest, SizeChangeDuringACycleNeverMixesTheWrites) {
    const Bytes cyclePicture = SolidBmp(550, 550, 0, 0, 255);
    rig.model.SetPicture(SolidBmp(550, 550, 255, 0, 0));
    rig.model.SetChecked(SetWallpaper, true);
    const Text dataFolder = DataFolder(services.runDirectory);

    // The worker keeps resetting the model's picture and framing it into the same data folder,
    // while the main thread alternates sizes 1 and 2 and reads the file after each change.
    std::thread cycle([&] {
        for (int i = 0; i < 6; ++i) {
            rig.model.SetPicture(cyclePicture);
            PadAndScale(*rig.model.Picture(), PadStrip(PadStripKind::Fast550), CycleSizeFor(0),
                        dataFolder);
        }
    });
    std::vector<std::string> seen;
    for (int size : {1, 2, 1, 2, 1, 2}) {
        rig.model.SelectIndex(L::Size, size);
        handlers.ListSelected(L::Size);
        seen.push_back(ReadBytes(wallpaperPicture()));
    }
    cycle.join();
    // One more read after join, so the worker's final write is checked too.
    seen.push_back(ReadBytes(wallpaperPicture()));

    for (const std::string& framed : seen) {
        const auto decoded = DecodeBmp(Bytes(framed.begin(), framed.end()));
        ASSERT_TRUE(decoded);
        // Every snapshot must decode as one whole 4:3 file at a known width. A torn mix of two
        // writes would fail to decode or have the wrong length.
        EXPECT_TRUE(decoded->width == 640 || decoded->width == 800 || decoded->width == 1024)
            << decoded->width;
        EXPECT_EQ(decoded->width * 3, decoded->height * 4);
        // Rows at these widths are multiples of four bytes, so the file is exactly the 54-byte
        // header plus width × height × 3.
        EXPECT_EQ(framed.size(), 54u + static_cast<std::size_t>(decoded->width) *
                                           static_cast<std::size_t>(decoded->height) * 3);
    }
}

} // namespace
} // namespace vexmora
