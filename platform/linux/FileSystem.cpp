#include "platform/FileSystem.h"

#include "platform/CodePage.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vexmora::platform {
namespace {

// Owns a file descriptor.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() { close(); }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    bool close() {
        if (fd_ < 0) {
            return true;
        }
        int rc = ::close(fd_);
        fd_ = -1;
        return rc == 0;
    }

private:
    int fd_;
};

// pwrite, so that two threads may each write their own pieces of one file.
bool WriteAllAt(int fd, std::uint64_t offset, const std::uint8_t* data, size_t size) {
    while (size > 0) {
        ssize_t written = ::pwrite(fd, data, size, static_cast<off_t>(offset));
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (written == 0) {
            return false;
        }
        data += written;
        size -= static_cast<size_t>(written);
        offset += static_cast<std::uint64_t>(written);
    }
    return true;
}

// Owns an open folder listing.
class FolderListing {
public:
    explicit FolderListing(const std::string& path) : dir_(::opendir(path.c_str())) {}
    ~FolderListing() {
        if (dir_ != nullptr) {
            ::closedir(dir_);
        }
    }
    FolderListing(const FolderListing&) = delete;
    FolderListing& operator=(const FolderListing&) = delete;

    DIR* get() const { return dir_; }

private:
    DIR* dir_;
};

std::optional<PendingFile> PrepareBytes(const Text& path, const std::uint8_t* data, size_t size,
                                        Durability durability) {
    return PrepareFileInPieces(
        path, [&](const FilePieceWriter& write) { return write(0, data, size); }, durability);
}

// Swaps the two names when `target` is a regular file. ext4 starts writing a file out when it
// is renamed over another (so that a power cut finds the new content), which makes the rename
// take milliseconds; a file the next refresh makes again does not need that, and an exchange is
// just as atomic for readers.
bool SwapWithRegularFile(const std::string& temporary, const std::string& target) {
    struct stat info {};
    if (::lstat(target.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return false;
    }
    return ::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0;
}

bool WriteBytes(const Text& path, const std::uint8_t* data, size_t size,
                Durability durability = Durability::Flushed) {
    std::optional<PendingFile> pending = PrepareBytes(path, data, size, durability);
    return pending && pending->Commit();
}

} // namespace

std::optional<PendingFile>
PrepareFileInPieces(const Text& path,
                    const std::function<bool(const FilePieceWriter& write)>& produce,
                    Durability durability) {
    const std::string target = NativePath(path);
    if (target.empty()) {
        return std::nullopt;
    }
    std::string temporary = target + std::string(kWriteTemporaryMarker) + "XXXXXX";
    FileDescriptor fd(::mkstemp(temporary.data()));
    if (!fd.valid()) {
        return std::nullopt;
    }
    // From here the pending file owns the temporary: any way out below deletes it. The name's
    // six letters are ASCII, so the GBK form is the target's plus the same suffix.
    const size_t suffix = temporary.size() - 6;
    PendingFile pending(path, path + std::string(kWriteTemporaryMarker) + temporary.substr(suffix),
                        durability);
    // mkstemp makes the file private; a settings file or a picture is the user's ordinary file.
    mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd.get(), 0666 & ~mask);
    std::atomic<bool> failed{false};
    const FilePieceWriter write = [&](std::uint64_t offset, const std::uint8_t* data,
                                      std::size_t size) {
        if (!failed && !WriteAllAt(fd.get(), offset, data, size)) {
            failed = true;
        }
        return !failed;
    };
    const bool produced = produce(write) && !failed;
    const bool flush = durability == Durability::Flushed;
    if (!produced || (flush && ::fsync(fd.get()) != 0) || !fd.close()) {
        return std::nullopt;
    }
    return pending;
}

std::string NativePath(const Text& path) {
    return GbkToUtf8(path);
}

PendingFile::~PendingFile() {
    if (!temporary_.empty()) {
        ::unlink(NativePath(temporary_).c_str());
    }
}

bool PendingFile::Commit() {
    if (temporary_.empty()) {
        return false;
    }
    const std::string temporary = NativePath(std::exchange(temporary_, {}));
    const std::string target = NativePath(target_);
    if (durability_ == Durability::Remade && SwapWithRegularFile(temporary, target)) {
        ::unlink(temporary.c_str()); // now the old content
        return true;
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

std::optional<PendingFile> PrepareWholeFile(const Text& path, const Bytes& content,
                                            Durability durability) {
    return PrepareBytes(path, content.data(), content.size(), durability);
}

std::optional<Bytes> ReadWholeFile(const Text& path) {
    // O_NONBLOCK: a FIFO under the name (or a link to one) would block the open until some
    // writer came; it is refused below like any other file that is not a regular one.
    FileDescriptor fd(::open(NativePath(path).c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (!fd.valid()) {
        return std::nullopt;
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    Bytes content;
    content.reserve(static_cast<size_t>(info.st_size));
    std::uint8_t buffer[65536];
    for (;;) {
        ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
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
    const std::string native = NativePath(folder);
    if (native.empty()) {
        return 0;
    }
    FolderListing listing(native);
    if (listing.get() == nullptr) {
        return 0;
    }
    const int folderFd = ::dirfd(listing.get());
    int removed = 0;
    while (const dirent* entry = ::readdir(listing.get())) {
        if (!IsWriteTemporaryName(entry->d_name)) {
            continue;
        }
        // Never through a link, never a folder, never another user's file.
        struct stat info {};
        if (::fstatat(folderFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
            continue;
        }
        if (::unlinkat(folderFd, entry->d_name, 0) == 0) {
            ++removed;
        }
    }
    return removed;
}

bool DeleteFile(const Text& path) {
    return ::unlink(NativePath(path).c_str()) == 0;
}

bool FileExists(const Text& path) {
    struct stat info {};
    return ::stat(NativePath(path).c_str(), &info) == 0;
}

bool IsDirectory(const Text& path) {
    struct stat info {};
    return ::stat(NativePath(path).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool MakeDirectories(const Text& path) {
    std::string native = NativePath(path);
    if (native.empty()) {
        return false;
    }
    // Create each prefix that ends before a '/', then the whole path.
    for (size_t slash = native.find('/', 1); slash != std::string::npos;
         slash = native.find('/', slash + 1)) {
        std::string prefix = native.substr(0, slash);
        if (::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) {
            return false;
        }
    }
    if (::mkdir(native.c_str(), 0777) != 0 && errno != EEXIST) {
        return false;
    }
    struct stat info {};
    return ::stat(native.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

Text ExecutableDirectory() {
    char buffer[PATH_MAX];
    ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (length <= 0) {
        return {};
    }
    std::string native(buffer, static_cast<size_t>(length));
    size_t slash = native.rfind('/');
    native = slash == 0 ? std::string() : native.substr(0, slash);
    return Utf8ToGbkBytes(native);
}

Text TempDirectory() {
    const char* env = std::getenv("TMPDIR");
    std::string folder = env && *env ? env : "/tmp";
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    if (folder != "/") {
        folder += '/';
    }
    return Utf8ToGbkBytes(folder);
}

} // namespace vexmora::platform
