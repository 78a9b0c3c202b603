// The floor of a PREPARE: a bare Windows program that reads a Base64 text from standard input
// and does only what any host must do with it (decode, BCryptHash, write and flush the bytes),
// then writes one line with its own digest time. The benchmark times it from its first input
// byte to that line, as it times the host from a PREPARE frame to its answer.
#include "host/protocol/Base64.h"
#include "lib/system/Sha256.h"
#include "lib/system/WindowsCompat.h"

#include <chrono>
#include <cstdio>
#include <string>

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) {
        return 64;
    }
    const std::size_t length = std::wcstoull(argv[2], nullptr, 10);
    std::string text(length, '\0');
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    for (std::size_t at = 0; at < length;) {
        DWORD read = 0;
        if (!ReadFile(input, text.data() + at, static_cast<DWORD>(length - at), &read, nullptr) ||
            read == 0) {
            return 1;
        }
        at += read;
    }
    const auto bytes = pellarin::decodeBase64(text);
    const auto start = std::chrono::steady_clock::now();
    const std::string digest = pellarin::sha256Hex(*bytes);
    const std::chrono::duration<double> hashTime = std::chrono::steady_clock::now() - start;
    const HANDLE file = CreateFileW(argv[1], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    WriteFile(file, bytes->data(), static_cast<DWORD>(bytes->size()), &written, nullptr);
    FlushFileBuffers(file);
    CloseHandle(file);
    char line[64];
    const int n = std::snprintf(line, sizeof line, "%.6f %s\n", hashTime.count(),
                                digest.substr(0, 8).c_str());
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line, static_cast<DWORD>(n), &written, nullptr);
    return 0;
}
