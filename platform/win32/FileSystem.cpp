// Files and folders over the wide calls: a GBK path becomes UTF-16 here, so Chinese names are
// right whatever the system's ANSI code page is.

#include "platform/FileSystem.h"

#include "platform/CodePage.h"
#include "platform/win32/ModulePath.h"
#include "platform/win32/WideText.h"

#include <windows.h>
#undef DeleteFile // the macro would rename our own DeleteFile

#include <atomic>
#include <string>

namespace vexmora::platform {
namespace {

// Owns a file handle.
class FileHandle {
public:
    explicit FileHandle(HANDLE handle) : handle_(handle) {}
    ~FileHandle() { close(); }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    HANDLE get() const { return handle_; }
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    bool close() {
        if (!valid()) {
            return true;
        }
        const BOOL closed = ::CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
        return closed != FALSE;
    }

private:
    HANDLE handle_;
};

// Six letters or digits that differ from call to call and from process to process.
std::wstring TemporarySuffix(unsigned long long seed) {
    static constexpr wchar_t kDigits[] =
        L"0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    std::wstring suffix;
    for (int i = 0; i < 6; ++i) {
        suffix += kDigits[seed % 62];
        seed /= 62;
    }
    return suffix;
}

// A new, empty file beside `target` that no one else uses, open for writing, named
// "<target>.vexmora-write-XXXXXX" like the Linux build's, so a start can recognise leftovers.
// `suffix` receives the six letters.
HANDLE CreateTemporaryBeside(const std::wstring& target, std::string& suffix) {
    static std::atomic<unsigned> counter{0};
    const std::wstring marker(kWriteTemporaryMarker.begin(), kWriteTemporaryMarker.end());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const unsigned long long seed =
            (static_cast<unsigned long long>(::GetCurrentProcessId()) * 1000003u) ^
            (static_cast<unsigned long long>(::GetTickCount64()) << 20) ^
            (static_cast<unsigned long long>(counter.fetch_add(1)) * 2654435761u);
        const std::wstring letters = TemporarySuffix(seed);
        HANDLE file = ::CreateFileW((target + marker + letters).c_str(), GENERIC_WRITE, 0, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            suffix.assign(letters.begin(), letters.end());
            return file;
        }
        if (::GetLastError() != ERROR_FILE_EXISTS) {
            break;
        }
    }
    return INVALID_HANDLE_VALUE;
}

// Owns a folder search.
class FolderSearch {
public:
    FolderSearch(const std::wstring& pattern, WIN32_FIND_DATAW& first)
        : handle_(::FindFirstFileW(pattern.c_str(), &first)) {}
    ~FolderSearch() {
        if (handle_ != INVALID_HANDLE_VALUE) {
            ::FindClose(handle_);
        }
    }
    FolderSearch(const FolderSearch&) = delete;
    FolderSearch& operator=(const FolderSearch&) = delete;

    bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    bool next(WIN32_FIND_DATAW& data) { return ::FindNextFileW(handle_, &data) != FALSE; }

private:
    HANDLE handle_;
};

// At an offset of its own, so that two threads may each write their own pieces of one file (a
// synchronous handle takes the offset from the OVERLAPPED and finishes before returning).
bool WriteAllAt(HANDLE file, std::uint64_t offset, const std::uint8_t* data, size_t size) {
    while (size > 0) {
        const DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD written = 0;
        if (!::WriteFile(file, data, chunk, &written, &at) || written == 0) {
            return false;
        }
        data += written;
        size -= written;
        offset += written;
    }
    return true;
}

std::optional<PendingFile> PrepareBytes(const Text& path, const std::uint8_t* data, size_t size,
                                        Durability durability) {
    return PrepareFileInPieces(
        path, [&](const FilePieceWriter& write) { return write(0, data, size); }, durability);
}

bool WriteBytes(const Text& path, const std::uint8_t* data, size_t size,
                Durability durability = Durability::Flushed) {
    std::optional<PendingFile> pending = PrepareBytes(path, data, size, durability);
    return pending && pending->Commit();
}

DWORD Attributes(const Text& path) {
    if (path.empty()) {
        return INVALID_FILE_ATTRIBUTES;
    }
    return ::GetFileAttributesW(win32::WindowsPath(path).c_str());
}

// A system path as the core's GBK path with '/' separators.
Text CorePath(std::wstring_view system) {
    Text path = win32::WideToGbk(system);
    for (char& c : path) {
        if (c == '\\') {
            c = '/';
        }
    }
    return path;
}

// Where the path's root ends: after "C:\", after "\\server\share\", after a leading "\".
size_t RootLength(const std::wstring& path) {
    if (path.size() >= 3 && path[1] == L':' && path[2] == L'\\') {
        return 3;
    }
    if (path.size() >= 2 && path[0] == L'\\' && path[1] == L'\\') {
        size_t server = path.find(L'\\', 2);
        if (server == std::wstring::npos) {
            return path.size();
        }
        size_t share = path.find(L'\\', server + 1);
        return share == std::wstring::npos ? path.size() : share + 1;
    }
    return !path.empty() && path[0] == L'\\' ? 1 : 0;
}

} // namespace

std::optional<PendingFile>
PrepareFileInPieces(const Text& path,
                    const std::function<bool(const FilePieceWriter& write)>& produce,
                    Durability durability) {
    if (path.empty()) {
        return std::nullopt;
    }
    std::string suffix;
    FileHandle file(CreateTemporaryBeside(win32::WindowsPath(path), suffix));
    if (!file.valid()) {
        return std::nullopt;
    }
    // From here the pending file owns the temporary: any way out below deletes it.
    PendingFile pending(path, path + std::string(kWriteTemporaryMarker) + suffix, durability);
    std::atomic<bool> failed{false};
    const FilePieceWriter write = [&](std::uint64_t offset, const std::uint8_t* data,
                                      std::size_t size) {
        if (!failed && !WriteAllAt(file.get(), offset, data, size)) {
            failed = true;
        }
        return !failed;
    };
    const bool produced = produce(write) && !failed;
    const bool flush = durability == Durability::Flushed;
    if (!produced || (flush && !::FlushFileBuffers(file.get())) || !file.close()) {
        return std::nullopt;
    }
    return pending;
}

std::string NativePath(const Text& path) {
    std::string native = GbkToUtf8(path);
    for (char& c : native) {
        if (c == '/') {
            c = '\\';
        }
    }
    return native;
}

PendingFile::~PendingFile() {
    if (!temporary_.empty()) {
        ::DeleteFileW(win32::WindowsPath(temporary_).c_str());
    }
}

bool PendingFile::Commit() {
    if (temporary_.empty()) {
        return false;
    }
    const std::wstring temporary = win32::WindowsPath(std::exchange(temporary_, {}));
    // The rename is the one step a reader can see: before it the old file, after it the new.
    if (!::MoveFileExW(temporary.c_str(), win32::WindowsPath(target_).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        ::DeleteFileW(temporary.c_str());
        return false;
    }
    return true;
}

std::optional<PendingFile> PrepareWholeFile(const Text& path, const Bytes& content,
                                            Durability durability) {
    return PrepareBytes(path, content.data(), content.size(), durability);
}

std::optional<Bytes> ReadWholeFile(const Text& path) {
    if (path.empty()) {
        return std::nullopt;
    }
    // Others may go on reading, writing or replacing the file while it is read.
    FileHandle file(::CreateFileW(win32::WindowsPath(path).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid() || ::GetFileType(file.get()) != FILE_TYPE_DISK) {
        return std::nullopt;
    }
    Bytes content;
    LARGE_INTEGER size{};
    if (::GetFileSizeEx(file.get(), &size) && size.QuadPart > 0) {
        content.reserve(static_cast<size_t>(size.QuadPart));
    }
    std::uint8_t buffer[65536];
    for (;;) {
        DWORD got = 0;
        if (!::ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr)) {
            return std::nullopt;
        }
        if (got == 0) {
            break;
        }
        content.insert(content.end(), buffer, buffer + got);
    }
    return content;
}

bool WriteWholeFile(const Text& path, const Bytes& content, Durability durability) {
    return WriteBytes(path, content.data(), content.size(), durability);
}

bool WriteWholeFile(const Text& path, const Text& content) {
    return WriteBytes(path, reinterpret_cast<const std::uint8_t*>(content.data()), content.size());
}

int RemoveWriteLeftovers(const Text& folder) {
    if (folder.empty()) {
        return 0;
    }
    std::wstring base = win32::WindowsPath(folder);
    if (base.back() != L'\\') {
        base += L'\\';
    }
    WIN32_FIND_DATAW data{};
    FolderSearch search(
        base + L"*" + std::wstring(kWriteTemporaryMarker.begin(), kWriteTemporaryMarker.end()) +
            L"*",
        data);
    if (!search.valid()) {
        return 0;
    }
    int removed = 0;
    do {
        // Never a folder or a link; the name must be ours exactly (the search pattern is loose).
        const DWORD skipped = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT;
        const std::string name = win32::WideToGbk(data.cFileName);
        if ((data.dwFileAttributes & skipped) == 0 && IsWriteTemporaryName(name) &&
            ::DeleteFileW((base + data.cFileName).c_str())) {
            ++removed;
        }
    } while (search.next(data));
    return removed;
}

bool DeleteFile(const Text& path) {
    return !path.empty() && ::DeleteFileW(win32::WindowsPath(path).c_str()) != FALSE;
}

bool FileExists(const Text& path) {
    return Attributes(path) != INVALID_FILE_ATTRIBUTES;
}

bool IsDirectory(const Text& path) {
    const DWORD attributes = Attributes(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool MakeDirectories(const Text& path) {
    const std::wstring folder = win32::WindowsPath(path);
    if (folder.empty()) {
        return false;
    }
    // Create each prefix that ends before a '\' past the root, then the whole path.
    for (size_t slash = folder.find(L'\\', RootLength(folder)); slash != std::wstring::npos;
         slash = folder.find(L'\\', slash + 1)) {
        if (slash == 0 || folder[slash - 1] == L'\\') {
            continue;
        }
        const std::wstring prefix = folder.substr(0, slash);
        if (!::CreateDirectoryW(prefix.c_str(), nullptr) &&
            ::GetLastError() != ERROR_ALREADY_EXISTS) {
            return false;
        }
    }
    ::CreateDirectoryW(folder.c_str(), nullptr);
    return IsDirectory(path);
}

Text ExecutableDirectory() {
    const std::wstring buffer = win32::ModuleFilePath();
    const size_t slash = buffer.rfind(L'\\');
    if (slash == std::wstring::npos) {
        return {};
    }
    return CorePath(std::wstring_view(buffer).substr(0, slash));
}

Text TempDirectory() {
    wchar_t buffer[MAX_PATH + 2] = {};
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, buffer);
    if (length == 0 || length > MAX_PATH + 1) {
        return {};
    }
    Text folder = CorePath(std::wstring_view(buffer, length));
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    folder += '/';
    return folder;
}

} // namespace vexmora::platform
