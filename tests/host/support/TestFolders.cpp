#include "tests/host/support/TestFolders.h"

#include "lib/system/WindowsCompat.h"

#include <atomic>
#include <stdexcept>

namespace pellarin::testing {
namespace {

void removeTreeForTests(const std::wstring& path) {
    WIN32_FIND_DATAW data;
    const HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &data);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = data.cFileName;
            if (name == L"." || name == L"..") {
                continue;
            }
            const std::wstring child = path + L"\\" + name;
            if (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
                continue; // never follow (or delete through) a link
            }
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                removeTreeForTests(child);
            } else {
                DeleteFileW(child.c_str());
            }
        } while (FindNextFileW(search, &data));
        FindClose(search);
    }
    RemoveDirectoryW(path.c_str());
}

} // namespace

TemporaryFolder::TemporaryFolder() {
    static std::atomic<unsigned> counter{0};
    wchar_t temp[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
    if (length == 0) {
        throw std::runtime_error("no temporary folder");
    }
    path_ = std::wstring(temp, length) + L"pellarin-test-" +
            std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(counter++);
    removeTreeForTests(path_);
    if (!CreateDirectoryW(path_.c_str(), nullptr)) {
        throw std::runtime_error("cannot create a temporary folder");
    }
}

TemporaryFolder::~TemporaryFolder() {
    removeTreeForTests(path_);
}

CapturedStandardError::CapturedStandardError() : previous_(GetStdHandle(STD_ERROR_HANDLE)) {
    file_ = CreateFileW((folder_.path() + L"\\stderr.txt").c_str(), GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
    SetStdHandle(STD_ERROR_HANDLE, file_);
}

CapturedStandardError::~CapturedStandardError() {
    SetStdHandle(STD_ERROR_HANDLE, previous_);
    CloseHandle(file_);
}

std::string CapturedStandardError::text() const {
    const HANDLE reader = CreateFileW((folder_.path() + L"\\stderr.txt").c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    std::string out(65536, '\0');
    DWORD read = 0;
    ReadFile(reader, out.data(), static_cast<DWORD>(out.size()), &read, nullptr);
    CloseHandle(reader);
    out.resize(read);
    return out;
}

} // namespace pellarin::testing
