// spawn [--no-stderr] PROGRAM [ARG...]: starts PROGRAM as a Windows parent would, with this
// process's standard input and output, and returns its exit code. Arguments may hold \uXXXX
// escapes for UTF-16 units that a Unix command line cannot carry (a lone surrogate, say).
// --no-stderr gives the child no standard error handle at all, as Chrome may.
#include <windows.h>

#include <cwchar>
#include <string>

namespace {

std::wstring unescape(const wchar_t* argument) {
    std::wstring out;
    for (const wchar_t* p = argument; *p != L'\0'; ++p) {
        if (p[0] == L'\\' && p[1] == L'u' && std::wcslen(p) >= 6) {
            out += static_cast<wchar_t>(std::wcstoul(std::wstring(p + 2, 4).c_str(), nullptr, 16));
            p += 5;
        } else {
            out += *p;
        }
    }
    return out;
}

// Quotes one argument so that CommandLineToArgvW gives it back unchanged.
void appendQuoted(std::wstring& line, const std::wstring& argument) {
    line += L'"';
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    int first = 1;
    bool noStderr = false;
    if (argc > first && std::wstring(argv[first]) == L"--no-stderr") {
        noStderr = true;
        ++first;
    }
    if (argc <= first) {
        return 64;
    }
    const std::wstring program = unescape(argv[first]);
    std::wstring line;
    appendQuoted(line, program);
    for (int i = first + 1; i < argc; ++i) {
        line += L' ';
        appendQuoted(line, unescape(argv[i]));
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
    startup.hStdError = noStderr ? nullptr : GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &process)) {
        return 70;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 70;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(code);
}
