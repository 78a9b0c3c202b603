// A fresh folder under the user's temporary folder, removed again at the end of the test.
#pragma once

#include "lib/files/Files.h"
#include "lib/system/WindowsCompat.h"

#include <string>

namespace pellarin::files {

class TempFolder {
public:
    TempFolder() {
        wchar_t base[MAX_PATH + 1] = {};
        GetTempPathW(MAX_PATH + 1, base);
        static int counter = 0;
        path_ = std::wstring(base) + L"pellarin-test-" + std::to_wstring(GetCurrentProcessId()) +
                L"-" + std::to_wstring(++counter);
        CreateDirectoryW(path_.c_str(), nullptr);
    }
    ~TempFolder() { removeTree(path_); }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::wstring& path() const { return path_; }
    std::wstring operator/(const std::wstring& leaf) const { return path_ + L"\\" + leaf; }

private:
    std::wstring path_;
};

} // namespace pellarin::files
