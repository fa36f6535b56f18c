#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "net/Text.h"

// Files and folders. Every path is a GBK text with '/' separators; it becomes the file
// system's UTF-8 name here, at the edge, as a Windows "A" call would turn code page 936 into
// the file system's names.
namespace vexmora::platform {

// The whole content, or nothing when the file cannot be read.
std::optional<Bytes> ReadWholeFile(const Text& path);

// Whether a write waits for its bytes to reach the disk before the file takes its name.
// Flushed: after a power cut the file is the old one or the new one. Remade, for the pictures
// every refresh makes again: no write waits for the disk, and after a power cut the file may be
// empty until the next refresh; readers still see the old content or the new, never a mix.
enum class Durability { Flushed, Remade };

// Replaces the file atomically: the bytes go to a temporary file beside it, which is then
// renamed over it, so a reader sees the old content or the new, never a half-written file.
// The temporary is named "<file name>.vexmora-write-" and six letters or digits.
bool WriteWholeFile(const Text& path, const Bytes& content,
                    Durability durability = Durability::Flushed);
bool WriteWholeFile(const Text& path, const Text& content);

// A whole file written (and flushed as asked) beside its target under a write's temporary name,
// not yet in place. Commit puts it there with the atomic rename; dropped uncommitted, the
// temporary is deleted. So a file can be made ready while other work goes on and appear only at
// its step.
class PendingFile {
public:
    PendingFile(const Text& target, const Text& temporary,
                Durability durability = Durability::Flushed)
        : target_(target), temporary_(temporary), durability_(durability) {}
    PendingFile(PendingFile&& other) noexcept
        : target_(std::move(other.target_)), temporary_(std::exchange(other.temporary_, {})),
          durability_(other.durability_) {}
    PendingFile& operator=(PendingFile&&) = delete;
    ~PendingFile();

    // Replaces the target by the prepared file. False, the temporary deleted, when the rename
    // fails or the file was committed before.
    bool Commit();

private:
    Text target_;
    Text temporary_; // empty once committed or deleted
    Durability durability_;
};

// The first half of WriteWholeFile: nothing when the temporary cannot be made, written or
// flushed (it is then deleted); the target is untouched until Commit.
std::optional<PendingFile> PrepareWholeFile(const Text& path, const Bytes& content,
                                            Durability durability = Durability::Flushed);

// Where the pieces of a file's content go: `size` bytes at `offset`. False when they could not
// be written. Two threads may write pieces of their own at once.
using FilePieceWriter =
    std::function<bool(std::uint64_t offset, const std::uint8_t* data, std::size_t size)>;

// PrepareWholeFile for content made piece by piece, so that it is never in memory whole:
// `produce` is called once with the writer of the temporary file. False from it, or a piece
// that could not be written, fails the write as PrepareWholeFile fails.
std::optional<PendingFile>
PrepareFileInPieces(const Text& path,
                    const std::function<bool(const FilePieceWriter& write)>& produce,
                    Durability durability = Durability::Flushed);

// What a write's temporary is named after its target, before the six letters or digits.
inline constexpr std::string_view kWriteTemporaryMarker = ".vexmora-write-";

// True for a name (without folder) of a write's temporary: a non-empty target name, the marker
// and exactly six ASCII letters or digits. No other program's file is named so by chance.
bool IsWriteTemporaryName(std::string_view name);

// Removes the temporaries a write killed half-way left in the folder itself (not in its
// subfolders): only regular files whose names IsWriteTemporaryName accepts, and on Linux only
// the user's own. The number removed. Call it before anything writes into the folder.
int RemoveWriteLeftovers(const Text& folder);

bool DeleteFile(const Text& path);
bool FileExists(const Text& path);
bool IsDirectory(const Text& path);

// Creates the folder and every missing parent; true when it exists afterwards.
bool MakeDirectories(const Text& path);

// The folder of the running executable (not the working folder), without a trailing '/'.
Text ExecutableDirectory();

// The folder for temporary files, with exactly one trailing '/'.
Text TempDirectory();

// The path as the operating system names it (UTF-8 on Linux).
std::string NativePath(const Text& path);

} // namespace vexmora::platform
