#include "lib/files/Files.h"

#include "lib/files/FileFailure.h"
#include "lib/files/MutationFaults.h"
#include "lib/system/WindowsCompat.h"

#include <algorithm>
#include <atomic>

namespace pellarin::files {
namespace {

std::atomic<bool> longPathsRefused{false};

bool refused(const std::wstring& path) {
    if (!longPathsRefused.load(std::memory_order_relaxed) || path.size() <= maxPathUnits ||
        path.starts_with(L"\\\\?\\")) {
        return false;
    }
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return true;
}

std::uint64_t joined(DWORD high, DWORD low) {
    return (static_cast<std::uint64_t>(high) << 32) | low;
}

std::uint64_t joined(const FILETIME& time) {
    return joined(time.dwHighDateTime, time.dwLowDateTime);
}

bool moveFile(const std::wstring& from, const std::wstring& to, DWORD flags) {
    return !refused(from) && !refused(to) && injectedFault(Mutation::Rename) == 0 &&
           MoveFileExW(from.c_str(), to.c_str(), flags) != 0;
}

[[noreturn]] void failWithLastError(const char* word) {
    throw FileFailure(word, GetLastError());
}

bool isDotName(const wchar_t* name) {
    return std::wstring_view(name) == L"." || std::wstring_view(name) == L"..";
}

} // namespace

void refuseLongPaths(bool refuse) {
    longPathsRefused.store(refuse, std::memory_order_relaxed);
}

std::vector<DirectoryEntry> listDirectory(const std::wstring& folder) {
    std::vector<DirectoryEntry> entries;
    const std::wstring pattern = childPath(folder, L"*");
    if (refused(pattern)) {
        return entries;
    }
    WIN32_FIND_DATAW data{};
    const UniqueSearchHandle search(FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data,
                                                     FindExSearchNameMatch, nullptr,
                                                     FIND_FIRST_EX_LARGE_FETCH));
    if (!search) {
        return entries;
    }
    do {
        if (!isDotName(data.cFileName)) {
            entries.push_back({data.cFileName, data.dwFileAttributes, joined(data.ftLastWriteTime),
                               joined(data.nFileSizeHigh, data.nFileSizeLow)});
        }
    } while (FindNextFileW(search.get(), &data));
    return entries;
}

std::optional<Bytes> readSmallFile(const std::wstring& path, std::uint64_t limit) {
    if (refused(path)) {
        return std::nullopt;
    }
    const UniqueHandle file(CreateFileW(
        path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    if (!file) {
        return std::nullopt;
    }
    // Two narrow queries rather than GetFileInformationByHandle, which also asks for volume
    // details and costs several times as much under Wine: usage reads up to 1024 records.
    FILE_BASIC_INFO basic{};
    LARGE_INTEGER fileSize{};
    if (!GetFileInformationByHandleEx(file.get(), FileBasicInfo, &basic, sizeof basic) ||
        (basic.FileAttributes & (directoryAttribute | reparsePointAttribute)) != 0 ||
        !GetFileSizeEx(file.get(), &fileSize) || fileSize.QuadPart < 0) {
        return std::nullopt;
    }
    const auto size = static_cast<std::uint64_t>(fileSize.QuadPart);
    if (size > limit || size > MAXDWORD) {
        return std::nullopt;
    }
    Bytes bytes(static_cast<std::size_t>(size));
    DWORD read = 0;
    if (!ReadFile(file.get(), bytes.data(), static_cast<DWORD>(size), &read, nullptr) ||
        read != size) {
        return std::nullopt;
    }
    return bytes;
}

void writeNewFile(const std::wstring& path, ByteView bytes) {
    if (refused(path) || injectedFault(Mutation::MakeFile) != 0) {
        failWithLastError("create");
    }
    const UniqueHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        failWithLastError("create");
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const auto piece = static_cast<DWORD>(std::min(bytes.size() - done, writeChunkBytes));
        DWORD written = 0;
        if (injectedFault(Mutation::Write) != 0 ||
            !WriteFile(file.get(), bytes.data() + done, piece, &written, nullptr)) {
            failWithLastError("write");
        }
        if (written == 0) {
            failWithLastError("write");
        }
        done += written;
    }
    if (injectedFault(Mutation::Flush) != 0 || !FlushFileBuffers(file.get())) {
        failWithLastError("flush");
    }
}

bool deleteFile(const std::wstring& path) {
    return !refused(path) && injectedFault(Mutation::Delete) == 0 && DeleteFileW(path.c_str()) != 0;
}

bool removeDirectory(const std::wstring& path) {
    return !refused(path) && injectedFault(Mutation::Delete) == 0 &&
           RemoveDirectoryW(path.c_str()) != 0;
}

bool moveFileWriteThrough(const std::wstring& from, const std::wstring& to) {
    return moveFile(from, to, MOVEFILE_WRITE_THROUGH);
}

bool isRealDirectory(const std::wstring& path) {
    const std::optional<FileStatus> status = fileStatus(path);
    return status && (status->attributes & directoryAttribute) != 0 &&
           (status->attributes & reparsePointAttribute) == 0;
}

bool isPlainFile(const std::wstring& path) {
    const std::optional<FileStatus> status = fileStatus(path);
    return status && (status->attributes & (directoryAttribute | reparsePointAttribute)) == 0;
}

bool isMissing(const std::wstring& path) {
    if (refused(path) || GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) {
        return false;
    }
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

bool isSamePath(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

bool createDirectory(const std::wstring& path) {
    return !refused(path) && injectedFault(Mutation::MakeFolder) == 0 &&
           CreateDirectoryW(path.c_str(), nullptr) != 0;
}

void renameNoReplace(const std::wstring& from, const std::wstring& to) {
    if (!moveFileWriteThrough(from, to)) {
        failWithLastError("rename");
    }
}

void replaceFile(const std::wstring& target, ByteView bytes, const std::wstring& temporaryLeaf) {
    const std::wstring temporary = childPath(parentPath(target), temporaryLeaf);
    writeNewFile(temporary, bytes);
    if (!moveFile(temporary, target, MOVEFILE_WRITE_THROUGH | MOVEFILE_REPLACE_EXISTING)) {
        const DWORD error = GetLastError();
        deleteFile(temporary);
        throw FileFailure("rename", error);
    }
}

std::wstring childPath(const std::wstring& folder, std::wstring_view leaf) {
    std::wstring path;
    path.reserve(folder.size() + 1 + leaf.size());
    return path.append(folder).append(1, L'\\').append(leaf);
}

std::wstring parentPath(const std::wstring& path) {
    const std::size_t last = path.find_last_of(L"\\/");
    return last == std::wstring::npos ? std::wstring() : path.substr(0, last);
}

std::optional<FileStatus> fileStatus(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (refused(path) || !GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) {
        return std::nullopt;
    }
    return FileStatus{data.dwFileAttributes, joined(data.ftLastWriteTime),
                      joined(data.nFileSizeHigh, data.nFileSizeLow)};
}

std::optional<FileIdentity> fileIdentity(const std::wstring& path, bool followLinks) {
    const DWORD flags =
        FILE_FLAG_BACKUP_SEMANTICS | (followLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    const UniqueHandle file(CreateFileW(path.c_str(), 0,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, flags, nullptr));
    BY_HANDLE_FILE_INFORMATION information{};
    if (!file || !GetFileInformationByHandle(file.get(), &information)) {
        return std::nullopt;
    }
    return FileIdentity{information.dwVolumeSerialNumber,
                        joined(information.nFileIndexHigh, information.nFileIndexLow)};
}

void removeTree(const std::wstring& path) {
    const std::optional<FileStatus> status = fileStatus(path);
    if (!status) {
        return;
    }
    const bool directory = (status->attributes & directoryAttribute) != 0;
    if ((status->attributes & reparsePointAttribute) != 0 || !directory) {
        directory ? removeDirectory(path) : deleteFile(path);
        return;
    }
    for (const DirectoryEntry& entry : listDirectory(path)) {
        removeTree(childPath(path, entry.name));
    }
    removeDirectory(path);
}

UniqueHandle openLockFile(const std::wstring& path, bool createIfMissing) {
    if (refused(path)) {
        return UniqueHandle();
    }
    return UniqueHandle(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    createIfMissing ? OPEN_ALWAYS : OPEN_EXISTING,
                                    FILE_FLAG_OPEN_REPARSE_POINT | FILE_ATTRIBUTE_NORMAL, nullptr));
}

bool tryLockExclusive(const UniqueHandle& handle) {
    if (!handle) {
        return false;
    }
    OVERLAPPED overlapped{};
    return LockFileEx(handle.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0,
                      &overlapped) != 0;
}

} // namespace pellarin::files
