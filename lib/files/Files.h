// Atomic files, listings, tree removal and one-byte file locks: the only file-system code of the
// cache and the setup program. Paths are full UTF-16 paths, handed to Windows unchanged.
#pragma once

#include "lib/Bytes.h"
#include "lib/system/UniqueResource.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pellarin::files {

inline constexpr std::uint32_t directoryAttribute = 0x10;
inline constexpr std::uint32_t reparsePointAttribute = 0x400;
inline constexpr std::size_t writeChunkBytes = 1048576;
// The longest path (in UTF-16 units, without the terminating null) that Windows takes from a
// program that is not long-path aware, unless the path has the \\?\ prefix.
inline constexpr std::size_t maxPathUnits = 259;

struct FileStatus {
    std::uint32_t attributes = 0;
    std::uint64_t lastWriteTime = 0; // 100 ns since 1601-01-01 UTC
    std::uint64_t size = 0;
};

struct DirectoryEntry {
    std::wstring name;
    std::uint32_t attributes = 0;
    std::uint64_t lastWriteTime = 0;
    std::uint64_t size = 0;
};

// Wine takes paths of any length. Test programs turn this on, and from then on every call here
// refuses a longer path without the \\?\ prefix with ERROR_FILENAME_EXCED_RANGE, as Windows
// does, so that every test runs with Windows' limit.
void refuseLongPaths(bool refuse);

// The system's order, without "." and ".."; empty when the folder cannot be opened.
std::vector<DirectoryEntry> listDirectory(const std::wstring& folder);

// The whole file when it is a plain file of at most limit bytes; links are not followed.
std::optional<Bytes> readSmallFile(const std::wstring& path, std::uint64_t limit);

// Creates a file that must not exist yet, writes every byte in pieces of at most 1 MiB and
// flushes it. Throws FileFailure "create", "write" or "flush"; a partial file stays behind.
void writeNewFile(const std::wstring& path, ByteView bytes);

// Creates one folder with default (inherited) security; false with the last error set otherwise.
bool createDirectory(const std::wstring& path);

// False with the last error set when the system call (or the test seam) fails.
bool deleteFile(const std::wstring& path);
bool removeDirectory(const std::wstring& path);
// Renames a file or folder; fails when the new path exists.
bool moveFileWriteThrough(const std::wstring& from, const std::wstring& to);

// A folder that is not a link or other reparse point.
bool isRealDirectory(const std::wstring& path);
// A file that is neither a folder nor a reparse point.
bool isPlainFile(const std::wstring& path);
// Nothing at all by that name: the system says so, rather than failing to look.
bool isMissing(const std::wstring& path);
// Windows' own comparison of two paths to one file: ordinal, ignoring case.
bool isSamePath(const std::wstring& a, const std::wstring& b);

// One file whatever the spelling of its path: the volume's serial number and the file's index.
struct FileIdentity {
    std::uint32_t volume = 0;
    std::uint64_t index = 0;
    bool operator==(const FileIdentity&) const = default;
};

// Asks for no access at all, so a running program or a file open without sharing still answers.
// followLinks false identifies a link itself rather than what it points to.
std::optional<FileIdentity> fileIdentity(const std::wstring& path, bool followLinks);

// Renames a file or folder; throws FileFailure "rename" when the new path exists.
void renameNoReplace(const std::wstring& from, const std::wstring& to);

// Writes the bytes beside the target under temporaryLeaf and renames them over the target, so
// readers see the old or the new file, whole. Throws FileFailure.
void replaceFile(const std::wstring& target, ByteView bytes, const std::wstring& temporaryLeaf);

// The folder's path, a backslash and the leaf name (a name without any separator).
std::wstring childPath(const std::wstring& folder, std::wstring_view leaf);

// The text before the last backslash or slash; empty when there is none.
std::wstring parentPath(const std::wstring& path);

std::optional<FileStatus> fileStatus(const std::wstring& path);

// Best effort; never descends into a link, removes the link itself.
void removeTree(const std::wstring& path);

// Opens for reading and writing with full sharing, without following a link. The handle may be
// invalid; the caller reads the last error.
UniqueHandle openLockFile(const std::wstring& path, bool createIfMissing);

// Locks the first byte exclusively without waiting; the lock lasts as long as the handle.
bool tryLockExclusive(const UniqueHandle& handle);

} // namespace pellarin::files
