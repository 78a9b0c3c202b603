// Files the signature and handshake tests work on: the signed and unsigned fake hosts from the
// build tree, and a scratch folder for modified copies.
#pragma once

#include "lib/system/UniqueResource.h"
#include "lib/system/WideText.h"
#include "lib/system/WindowsCompat.h"

#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>

namespace setup::testing {

// A Unix path of the build tree as Wine's Z: drive sees it.
inline std::wstring windowsPath(const char* unixPath) {
    std::wstring path = L"Z:" + pellarin::toUtf16(unixPath);
    for (wchar_t& c : path) {
        c = c == L'/' ? L'\\' : c;
    }
    return path;
}

inline std::string readFile(const std::wstring& path) {
    std::ifstream file(path.c_str(), std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

inline void writeFile(const std::wstring& path, const std::string& bytes) {
    std::ofstream file(path.c_str(), std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(file.good());
}

// A fresh folder under the Windows temporary folder, removed with its files at the end.
class ScratchFolder {
public:
    explicit ScratchFolder(const std::wstring& name) {
        wchar_t temp[MAX_PATH + 1] = {};
        GetTempPathW(MAX_PATH + 1, temp);
        path_ = std::wstring(temp) + name + L"-" + std::to_wstring(GetCurrentProcessId());
        CreateDirectoryW(path_.c_str(), nullptr);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;
    ~ScratchFolder() {
        WIN32_FIND_DATAW found{};
        const pellarin::files::UniqueSearchHandle search(FindFirstFileW((path_ + L"\\*").c_str(), &found));
        if (search) {
            do {
                DeleteFileW((path_ + L"\\" + found.cFileName).c_str());
            } while (FindNextFileW(search.get(), &found));
        }
        RemoveDirectoryW(path_.c_str());
    }
    std::wstring file(const std::wstring& name) const { return path_ + L"\\" + name; }

private:
    std::wstring path_;
};

} // namespace setup::testing
