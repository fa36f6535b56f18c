#include "platform/Autostart.h"

#include "platform/CodePage.h"
#include "platform/FileSystem.h"
#include "platform/SpecialFolder.h"

#include <climits>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>

namespace vexmora::platform {
namespace {

constexpr std::string_view kEntryName = "Vexmora.desktop";

// The characters that oblige a desktop entry to quote an Exec argument.
bool IsReserved(char c) {
    return std::string_view(" \t\n\"'\\><~|&;$*?#()`").find(c) != std::string_view::npos;
}

// The Exec value that starts the program at `path` (UTF-8). An argument with a reserved
// character goes in double quotes, with '"', '`', '$' and '\' escaped inside them; the value's
// own string escape then doubles every backslash, and '%' is written "%%" so that it is no
// field code. Nothing for a path with a control character, which no Exec value can carry.
std::optional<std::string> ExecValue(std::string_view path) {
    bool quoted = false;
    for (char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) {
            return std::nullopt;
        }
        quoted = quoted || IsReserved(c);
    }
    std::string argument;
    if (quoted) {
        argument.push_back('"');
        for (char c : path) {
            if (c == '"' || c == '`' || c == '$' || c == '\\') {
                argument.push_back('\\');
            }
            argument.push_back(c);
        }
        argument.push_back('"');
    } else {
        argument = path;
    }
    std::string value;
    for (char c : argument) {
        if (c == '\\') {
            value += "\\\\";
        } else if (c == '%') {
            value += "%%";
        } else {
            value.push_back(c);
        }
    }
    return value;
}

// The entry's path, or the empty text when there is no configuration folder.
Text EntryPath(const Text& folder) {
    return folder.empty() ? Text() : folder + Text(kEntryName);
}

} // namespace

Text OwnExecutablePath() {
    char buffer[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    if (length <= 0 || static_cast<size_t>(length) >= sizeof buffer) {
        return {};
    }
    const std::string_view target(buffer, static_cast<size_t>(length));
    return ExecutableDirectory() + "/" + Utf8ToGbkBytes(target.substr(target.rfind('/') + 1));
}

bool SetAutostart(bool on, const Text& executable) {
    const Text folder = SpecialFolderPath(kStartupFolder);
    const Text entry = EntryPath(folder);
    if (!on) {
        // No configuration folder means no entry either.
        return entry.empty() || DeleteFile(entry) || !FileExists(entry);
    }
    if (entry.empty() || executable.empty()) {
        return false;
    }
    // A GBK path that does not survive the trip to UTF-8 and back would start another file.
    const std::string path = GbkToUtf8(executable);
    if (Utf8ToGbkBytes(path) != executable) {
        return false;
    }
    const std::optional<std::string> exec = ExecValue(path);
    if (!exec || !MakeDirectories(folder)) {
        return false;
    }
    // Version names the oldest edition of the format whose keys the entry keeps to, so that
    // older validators and desktops accept it as well.
    const Text content = "[Desktop Entry]\n"
                         "Type=Application\n"
                         "Version=1.4\n"
                         "Name=Vexmora\n"
                         "Comment=Keeps a current picture of the whole Earth as the wallpaper\n"
                         "Exec=" +
                         *exec +
                         "\n"
                         "Icon=vexmora\n"
                         "Terminal=false\n"
                         "X-GNOME-Autostart-enabled=true\n";
    return WriteWholeFile(entry, content);
}

} // namespace vexmora::platform
