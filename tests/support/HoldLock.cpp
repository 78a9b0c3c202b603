// holdlock FILE SECONDS: takes the one-byte exclusive lock that host processes use on FILE (the
// cache lock, an owner lock) and holds it for SECONDS, so tests can play a busy peer process.
// FILE given as @LIST names a file of paths, one a line (UTF-8), and every one is locked: a live
// host that owns many entries. Prints "locked" once every lock is held.
#include "lib/system/UniqueResource.h"

#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

namespace {

std::wstring wide(const std::string& text) {
    const int units =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), units);
    return out;
}

std::vector<std::wstring> pathsOf(const wchar_t* argument) {
    if (argument[0] != L'@') {
        return {argument};
    }
    std::vector<std::wstring> paths;
    FILE* list = _wfopen(argument + 1, L"rb");
    if (list == nullptr) {
        return paths;
    }
    std::string line;
    for (int c = std::fgetc(list); c != EOF; c = std::fgetc(list)) {
        if (c == '\n') {
            paths.push_back(wide(line));
            line.clear();
        } else if (c != '\r') {
            line.push_back(static_cast<char>(c));
        }
    }
    if (!line.empty()) {
        paths.push_back(wide(line));
    }
    std::fclose(list);
    return paths;
}

// The lock lives as long as the handle.
pellarin::files::UniqueHandle lock(const std::wstring& path) {
    pellarin::files::UniqueHandle file(
        CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                    FILE_ATTRIBUTE_NORMAL, nullptr));
    OVERLAPPED at{};
    if (!file || !LockFileEx(file.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1,
                             0, &at)) {
        return {};
    }
    return file;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) {
        return 64;
    }
    const std::vector<std::wstring> paths = pathsOf(argv[1]);
    if (paths.empty()) {
        return 1;
    }
    std::vector<pellarin::files::UniqueHandle> held;
    for (const std::wstring& path : paths) {
        held.push_back(lock(path));
        if (!held.back()) {
            return 1;
        }
    }
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), "locked\n", 7, &written, nullptr);
    Sleep(static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10) * 1000));
    return 0;
}
