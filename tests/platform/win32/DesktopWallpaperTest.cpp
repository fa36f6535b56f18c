// The Windows desktop background: the picture file, SystemParametersInfo and the desktop key's
// values, in their order, stopping at the first failure.
#include "platform/win32/DesktopWallpaper.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/ImageCodec.h"
#include "tests/platform/win32/RegistryFakes.h"
#include "tests/support/TempDir.h"

namespace vexmora::platform::win32 {
namespace {

using test::FakeRegistry;

// Records one call to the injected setWallpaper function; the defaulted == lets whole call lists
// be compared with EXPECT_EQ.
struct WallpaperCall {
    std::wstring path;
    UINT flags;
    bool operator==(const WallpaperCall&) const = default;
};

const Bytes kPng = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 1, 2, 3};
const Bytes kJpeg = {0xFF, 0xD8, 0xFF, 0xE0, 4, 5, 6};

Bytes FileContent(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    // A missing file gives an empty Bytes, which fails any comparison with the non-empty pictures.
    return Bytes(std::istreambuf_iterator<char>(file), {});
}

// Builds the wallpaper object on fakes: a temporary picture folder, FakeRegistry, and a
// setWallpaper lambda that records each call and returns systemAccepts. The lambda reads
// systemAccepts when it is called, so a test can change it at any time.
class DesktopWallpaperTest : public ::testing::Test {
protected:
    std::unique_ptr<DesktopBackground> Make() {
        DesktopWallpaperSetup setup;
        setup.pictureFolder = folder.path().wstring();
        setup.registry = &registry;
        setup.setWallpaper = [this](const std::wstring& path, UINT flags) {
            calls.push_back({path, flags});
            return systemAccepts;
        };
        setup.report = [this](const std::string& line) { reports.push_back(line); };
        return MakeDesktopWallpaper(std::move(setup));
    }

    std::wstring PicturePath(const wchar_t* extension) const {
        // This is the file name the object is expected to write in the temp folder for a given
        // extension.
        return (folder.path() / (std::wstring(L"vexmora-wallpaper") + extension)).wstring();
    }

    test::TempDir folder;
    FakeRegistry registry;
    std::vector<WallpaperCall> calls;
    std::vector<std::string> reports;
    bool systemAccepts = true;
};

TEST_F(DesktopWallpaperTest, ThePictureIsWrittenUnderItsFormatAndStoredInTheProfile) {
    const auto desktop = Make();
    ASSERT_TRUE(desktop->SetPicture(kPng));
    EXPECT_EQ(FileContent(PicturePath(L".png")), kPng);
    ASSERT_TRUE(desktop->SetPicture(kJpeg));
    EXPECT_EQ(FileContent(PicturePath(L".jpg")), kJpeg);
    // The picture before is replaced, not kept beside.
    EXPECT_FALSE(std::filesystem::exists(PicturePath(L".png")));
    const std::vector<WallpaperCall> expected = {{PicturePath(L".png"), SPIF_UPDATEINIFILE},
                                                 {PicturePath(L".jpg"), SPIF_UPDATEINIFILE}};
    EXPECT_EQ(calls, expected);
    // The style is left as the desktop has it.
    EXPECT_TRUE(registry.writes.empty());
}

TEST_F(DesktopWallpaperTest, APictureOfNoKnownFormatChangesNothing) {
    const auto desktop = Make();
    // Unrecognised bytes and an empty buffer are both refused before any file is written or the
    // system is called, and each refusal adds one report.
    EXPECT_FALSE(desktop->SetPicture(BytesFromText("<html>not found</html>")));
    EXPECT_FALSE(desktop->SetPicture({}));
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(std::filesystem::is_empty(folder.path()));
    ASSERT_EQ(reports.size(), 2u);
}

TEST_F(DesktopWallpaperTest, ARefusedPictureIsAFailure) {
    systemAccepts = false;
    const auto desktop = Make();
    EXPECT_FALSE(desktop->SetPicture(kPng));
    ASSERT_EQ(reports.size(), 1u);
    // The single report names the system call that refused the picture.
    EXPECT_NE(reports[0].find("SystemParametersInfo"), std::string::npos);
}

TEST_F(DesktopWallpaperTest, TheStyleWritesThreeValuesInOrderThenShowsThePictureAgain) {
    const struct {
        WallpaperStyle style;
        const wchar_t* number;
    } cases[] = {{WallpaperStyle::Centred, L"0"},
                 {WallpaperStyle::Tiled, L"1"},
                 {WallpaperStyle::Stretched, L"2"}};
    const auto desktop = Make();
    ASSERT_TRUE(desktop->SetPicture(kPng));
    // Each SetStyle writes Wallpaper, WallpaperStyle and TileWallpaper in that order, then shows
    // the picture once more with SPIF_UPDATEINIFILE. Centred maps to 0, Tiled to 1 and Stretched
    // to 2.
    for (const auto& c : cases) {
        registry.writes.clear();
        calls.clear();
        EXPECT_TRUE(desktop->SetStyle(c.style));
        // "TileWallpaper" takes the same number as "WallpaperStyle", "2" included.
        const std::vector<std::wstring> writes = {L"Wallpaper=" + PicturePath(L".png"),
                                                  std::wstring(L"WallpaperStyle=") + c.number,
                                                  std::wstring(L"TileWallpaper=") + c.number};
        EXPECT_EQ(registry.writes, writes);
        const std::vector<WallpaperCall> expected = {{PicturePath(L".png"), SPIF_UPDATEINIFILE}};
        EXPECT_EQ(calls, expected);
    }
}

TEST_F(DesktopWallpaperTest, TheFirstFailingStepEndsTheStyleChange) {
    // The value of succeeding is how many registry writes the fake allows before failing. With 0,
    // 1 or 2, the first, second or third write fails and nothing after it is attempted.
    for (int succeeding : {0, 1, 2}) {
        SCOPED_TRACE(succeeding);
        const auto desktop = Make();
        ASSERT_TRUE(desktop->SetPicture(kPng));
        calls.clear();
        registry.writes.clear();
        reports.clear();
        registry.writesBeforeFailure = succeeding;
        EXPECT_FALSE(desktop->SetStyle(WallpaperStyle::Tiled));
        EXPECT_EQ(registry.writes.size(), static_cast<std::size_t>(succeeding));
        EXPECT_TRUE(calls.empty()); // the picture is not set again
        EXPECT_EQ(reports.size(), 1u);
        // A value of -1 restores writes that never fail, so the next iteration's SetPicture is
        // unaffected.
        registry.writesBeforeFailure = -1;
    }
    // With every key refused, the style change fails before even its first write.
    registry.denied = [](HKEY) { return true; };
    const auto desktop = Make();
    calls.clear();
    registry.writes.clear();
    EXPECT_FALSE(desktop->SetStyle(WallpaperStyle::Tiled));
    EXPECT_TRUE(registry.writes.empty());
    EXPECT_TRUE(calls.empty());
}

// Without a picture of its own, the object falls back on the stored Wallpaper value. With none
// stored, it writes only the two style values and shows nothing. With one stored, it writes that
// path back first and shows it.
TEST_F(DesktopWallpaperTest, WithoutAPictureOfItsOwnTheStoredOneTakesTheStyle) {
    {
        const auto desktop = Make();
        EXPECT_TRUE(desktop->SetStyle(WallpaperStyle::Stretched));
        const std::vector<std::wstring> writes = {L"WallpaperStyle=2", L"TileWallpaper=2"};
        EXPECT_EQ(registry.writes, writes);
        EXPECT_TRUE(calls.empty()); // nothing to show yet
    }
    registry.writes.clear();
    registry.values[{HKEY_CURRENT_USER, kDesktopKeyPath, L"Wallpaper"}] = L"C:\\old.bmp";
    const auto desktop = Make();
    EXPECT_TRUE(desktop->SetStyle(WallpaperStyle::Tiled));
    EXPECT_EQ(registry.writes.front(), L"Wallpaper=C:\\old.bmp");
    const std::vector<WallpaperCall> expected = {{L"C:\\old.bmp", SPIF_UPDATEINIFILE}};
    EXPECT_EQ(calls, expected);
}

// The one test that changes the real desktop (tests may run side by side).
TEST(DesktopWallpaperSystem, PictureAndStyleReachTheSystem) {
    // This test changes the real desktop and registry, then reads both back through the system.
    test::TempDir folder;
    DecodedImage image;
    image.width = 8;
    image.height = 6;
    // The image is 8 by 6 pixels at four bytes each, every byte 0xFF.
    image.pixels.assign(8 * 6 * 4, 0xFF);
    const auto png = EncodePng(image);
    ASSERT_TRUE(png);

    DesktopBackgroundSetup setup;
    setup.pictureFolder = folder.slashed(); // UTF-8, '/' separators
    const auto desktop = MakeDesktopBackground(setup);
    ASSERT_TRUE(desktop->SetPicture(*png));
    const std::wstring shown = (folder.path() / L"vexmora-wallpaper.png").wstring();
    wchar_t current[MAX_PATH] = {};
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETDESKWALLPAPER, MAX_PATH, current, 0));
    // equivalent compares the files themselves and not their spellings, so a path the system
    // returns in another form still matches.
    EXPECT_TRUE(std::filesystem::equivalent(current, shown)) << std::filesystem::path(current);

    ASSERT_TRUE(desktop->SetStyle(WallpaperStyle::Tiled));
    Registry& system = SystemRegistry();
    EXPECT_EQ(system.ReadString(HKEY_CURRENT_USER, kDesktopKeyPath, L"WallpaperStyle"), L"1");
    EXPECT_EQ(system.ReadString(HKEY_CURRENT_USER, kDesktopKeyPath, L"TileWallpaper"), L"1");
    const auto stored = system.ReadString(HKEY_CURRENT_USER, kDesktopKeyPath, L"Wallpaper");
    ASSERT_TRUE(stored);
    EXPECT_TRUE(std::filesystem::equivalent(*stored, shown));
}

} // namespace
} // namespace vexmora::platform::win32
