#include "setup/FileSystem.h"

#include "lib/files/FileFaults.h"
#include "lib/files/Files.h"
#include "lib/system/WindowsCompat.h"

namespace setup {
namespace {

using pellarin::files::FileMutation;
using pellarin::files::injectedFault;

std::uint32_t attributesOf(const std::wstring& path, bool& exists) {
    const std::optional<pellarin::files::FileStatus> status = pellarin::files::fileStatus(path);
    exists = status.has_value();
    return status ? status->attributes : 0;
}

} // namespace

bool isRealDirectory(const std::wstring& path) {
    bool exists = false;
    const std::uint32_t attributes = attributesOf(path, exists);
    return exists && (attributes & pellarin::files::directoryAttribute) != 0 &&
           (attributes & pellarin::files::reparsePointAttribute) == 0;
}

bool isPlainFile(const std::wstring& path) {
    bool exists = false;
    const std::uint32_t attributes = attributesOf(path, exists);
    return exists && (attributes & (pellarin::files::directoryAttribute |
                                    pellarin::files::reparsePointAttribute)) == 0;
}

bool isSamePath(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

bool isMissing(const std::wstring& path) {
    if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES) {
        return false;
    }
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

bool deleteFile(const std::wstring& path) {
    return injectedFault(FileMutation::Delete) == 0 && DeleteFileW(path.c_str()) != 0;
}

bool removeFolder(const std::wstring& path) {
    return injectedFault(FileMutation::Delete) == 0 && RemoveDirectoryW(path.c_str()) != 0;
}

bool moveFileWriteThrough(const std::wstring& from, const std::wstring& to) {
    return injectedFault(FileMutation::Rename) == 0 &&
           MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
}

} // namespace setup
