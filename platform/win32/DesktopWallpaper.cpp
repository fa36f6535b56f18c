/*
 * Changes the Windows desktop background by writing the picture into a folder of its own, pointing
 * the system at it, and writing the style values into the user's desktop key.
 * MakeDesktopBackground turns the portable setup (a UTF-8 folder and an optional reporter) into
 * the Windows one. MakeDesktopWallpaper then fills in the remaining defaults and builds the
 * object. SetPicture and SetStyle share a process-wide mutex and the last picture path, so a style
 * set after a picture applies to that picture. Each failure becomes one reported line and a false
 * result.
 */
#include "platform/win32/DesktopWallpaper.h"

#include <shlobj.h>

#include <cstdio>
#include <filesystem>
#include <mutex>
#include <vector>

namespace vexmora::platform {
namespace win32 {
namespace {

constexpr const wchar_t kPictureName[] = L"vexmora-wallpaper";
constexpr const wchar_t* kExtensions[] = {L".png", L".jpg", L".bmp", L".gif", L".tiff"};

// Recognises the format from its leading signature bytes alone; nullptr when none of them matches.
const wchar_t* PictureExtension(const Bytes& picture) {
    auto starts = [&](std::initializer_list<int> signature) {
        if (picture.size() < signature.size()) {
            return false;
        }
        std::size_t i = 0;
        for (const int byte : signature) {
            if (picture[i++] != byte) {
                return false;
            }
        }
        return true;
    };
    if (starts({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A})) {
        return L".png";
    }
    if (starts({0xFF, 0xD8, 0xFF})) {
        return L".jpg";
    }
    // The "BM" signature is accepted only when the data is also at least 26 bytes long.
    if (starts({'B', 'M'}) && picture.size() >= 26) {
        return L".bmp";
    }
    if (starts({'G', 'I', 'F', '8'})) {
        return L".gif";
    }
    if (starts({'I', 'I', 0x2A, 0x00}) || starts({'M', 'M', 0x00, 0x2A})) {
        return L".tiff";
    }
    return nullptr;
}

class FileHandle {
public:
    explicit FileHandle(HANDLE handle) : handle_(handle) {}
    ~FileHandle() {
        if (handle_ != INVALID_HANDLE_VALUE) {
            CloseHandle(handle_);
        }
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    HANDLE Get() const { return handle_; }

private:
    HANDLE handle_;
};

// CREATE_ALWAYS truncates any leftover temporary file, and a share mode of 0 keeps others from
// opening the file while it is written.
bool WriteNewContent(const std::wstring& path, const Bytes& content) {
    FileHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.Get() == INVALID_HANDLE_VALUE) {
        return false;
    }
    std::size_t done = 0;
    while (done < content.size()) {
        // At most 1 GiB per call, because WriteFile takes a DWORD count. A call that writes
        // nothing ends the loop with failure instead of repeating forever.
        const DWORD chunk =
            static_cast<DWORD>(std::min<std::size_t>(content.size() - done, 1u << 30));
        DWORD wrote = 0;
        if (!WriteFile(file.Get(), content.data() + done, chunk, &wrote, nullptr) || wrote == 0) {
            return false;
        }
        done += wrote;
    }
    return true;
}

// Written beside and moved over, so the desktop never reads half a picture.
bool ReplaceFile(const std::wstring& path, const Bytes& content) {
    const std::wstring temporary = path + L".new";
    if (!WriteNewContent(temporary, content) ||
        !MoveFileExW(temporary.c_str(), path.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        // On any failure the temporary file is deleted, so the previous picture stays in place and
        // no ".new" file is left behind.
        DeleteFileW(temporary.c_str());
        return false;
    }
    return true;
}

// The reason with the system's error code, taken before anything else can change it.
std::string WithLastError(const char* what) {
    return std::string(what) + " (error " + std::to_string(GetLastError()) + ")";
}

// The desktop's settings are shared by the whole session; one change at a time.
std::mutex& ChangeLock() {
    static std::mutex lock;
    return lock;
}

class WindowsDesktopWallpaper final : public DesktopBackground {
public:
    explicit WindowsDesktopWallpaper(DesktopWallpaperSetup setup) : setup_(std::move(setup)) {}

    bool SetPicture(const Bytes& picture) override {
        std::lock_guard<std::mutex> hold(ChangeLock());
        const wchar_t* extension = PictureExtension(picture);
        if (!extension) {
            return Fail("the picture is not a PNG, JPEG, BMP, GIF or TIFF image");
        }
        std::error_code error;
        // A folder that cannot be created is not reported here; the write below then fails and
        // reports the system error.
        std::filesystem::create_directories(setup_.pictureFolder, error);
        const std::wstring path = setup_.pictureFolder + kPictureName + extension;
        if (!ReplaceFile(path, picture)) {
            return Fail(WithLastError("the picture could not be written"));
        }
        // Once the new file is in place, files of this name with the other extensions are deleted,
        // so only one picture remains in the folder.
        for (const wchar_t* other : kExtensions) {
            if (other != extension) {
                DeleteFileW((setup_.pictureFolder + kPictureName + other).c_str());
            }
        }
        // Stored before the system call, so SetStyle uses this file even when setting it has just
        // failed.
        shown_ = path;
        if (!setup_.setWallpaper(path, SPIF_UPDATEINIFILE)) {
            return Fail(WithLastError("SystemParametersInfo refused the picture"));
        }
        return true;
    }

    bool SetStyle(WallpaperStyle style) override {
        std::lock_guard<std::mutex> hold(ChangeLock());
        std::wstring path = shown_;
        // When this object has set no picture, the path stored in the user's profile is used; when
        // none is stored, the path stays empty.
        if (path.empty()) {
            path = setup_.registry->ReadString(HKEY_CURRENT_USER, kDesktopKeyPath, L"Wallpaper")
                       .value_or(std::wstring());
        }
        // The style's enum value is written as text: a style of value 2 gives "2" for both
        // WallpaperStyle and TileWallpaper.
        const std::wstring number = std::to_wstring(static_cast<int>(style));
        {
            // The inner scope closes the key before the wallpaper is set again below.
            const auto key =
                setup_.registry->OpenForWriting(HKEY_CURRENT_USER, kDesktopKeyPath, false);
            if (!key) {
                return Fail("the desktop settings could not be opened for writing");
            }
            if ((!path.empty() && !key->SetString(L"Wallpaper", path)) ||
                !key->SetString(L"WallpaperStyle", number) ||
                !key->SetString(L"TileWallpaper", number)) {
                return Fail("a desktop setting could not be written");
            }
        }
        if (path.empty()) {
            return true; // no picture to show yet: the style waits for one
        }
        if (!setup_.setWallpaper(path, SPIF_UPDATEINIFILE)) {
            return Fail(WithLastError("SystemParametersInfo refused the picture"));
        }
        return true;
    }

private:
    // Prefixes the reason and sends it to the reporter when one was given. It returns false so
    // callers can return its result directly.
    bool Fail(const std::string& why) {
        if (setup_.report) {
            setup_.report("vexmora: desktop background not changed: " + why);
        }
        return false;
    }

    DesktopWallpaperSetup setup_;
    std::wstring shown_;
};

// Input that cannot be converted gives an empty string, because a zero or negative length is
// clamped to 0.
std::wstring Utf8ToWide(const std::string& utf8) {
    if (utf8.empty()) {
        return {};
    }
    const int length =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(std::max(length, 0)), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(),
                        length);
    return wide;
}

} // namespace

std::wstring DefaultWallpaperFolder() {
    // Returns an empty path when the system cannot give the folder.
    wchar_t folder[MAX_PATH] = {};
    if (FAILED(
            SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder))) {
        return {};
    }
    return std::wstring(folder) + L"\\Vexmora\\wallpaper\\";
}

std::unique_ptr<DesktopBackground> MakeDesktopWallpaper(DesktopWallpaperSetup setup) {
    // Adds the separator the file name is appended to, e.g. C:\pics becomes C:\pics\; an empty
    // folder stays empty.
    if (!setup.pictureFolder.empty() && setup.pictureFolder.back() != L'\\' &&
        setup.pictureFolder.back() != L'/') {
        setup.pictureFolder += L'\\';
    }
    // A registry or wallpaper call left unset falls back to the system's, so a caller may supply
    // either one instead.
    if (!setup.registry) {
        setup.registry = &SystemRegistry();
    }
    if (!setup.setWallpaper) {
        setup.setWallpaper = [](const std::wstring& path, UINT flags) {
            // The const_cast only adapts the string to the call's non-const pointer parameter.
            return SystemParametersInfoW(SPI_SETDESKWALLPAPER, 0,
                                         const_cast<wchar_t*>(path.c_str()), flags) != FALSE;
        };
    }
    return std::make_unique<WindowsDesktopWallpaper>(std::move(setup));
}

} // namespace win32

std::unique_ptr<DesktopBackground> MakeDesktopBackground(DesktopBackgroundSetup setup) {
    win32::DesktopWallpaperSetup windows;
    windows.pictureFolder = setup.pictureFolder.empty() ? win32::DefaultWallpaperFolder()
                                                        : win32::Utf8ToWide(setup.pictureFolder);
    // Without a reporter, failure lines go to standard error.
    windows.report = setup.report ? setup.report : [](const std::string& line) {
        std::fprintf(stderr, "%s\n", line.c_str());
    };
    return win32::MakeDesktopWallpaper(std::move(windows));
}

} // namespace vexmora::platform
