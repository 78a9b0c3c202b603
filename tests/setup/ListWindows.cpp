// list-windows: prints every visible top-level window titled "Pellarin Bridge" and its visible
// child controls, one per line as UTF-8: kind (window/control), X11-comparable screen rectangle
// left top right bottom, class name, and text with line feeds written as \n. Dialog tests use it
// to read the texts and to click controls exactly.
#include <windows.h>

#include <string>

namespace {

void writeLine(const std::wstring& line) {
    const int needed = WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()),
                                           nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(needed), '\0');
    WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()), out.data(), needed,
                        nullptr, nullptr);
    out += '\n';
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), out.data(), static_cast<DWORD>(out.size()), &written,
              nullptr);
}

std::wstring describe(const wchar_t* kind, HWND window) {
    RECT rect{};
    GetWindowRect(window, &rect);
    wchar_t className[256] = {};
    GetClassNameW(window, className, 256);
    const int length = GetWindowTextLengthW(window);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    GetWindowTextW(window, text.data(), length + 1);
    text.resize(static_cast<std::size_t>(length));
    std::wstring escaped;
    for (const wchar_t c : text) {
        escaped += c == L'\n'   ? std::wstring(L"\\n")
                   : c == L'\r' ? std::wstring()
                                : std::wstring(1, c);
    }
    return std::wstring(kind) + L"\t" + std::to_wstring(rect.left) + L" " +
           std::to_wstring(rect.top) + L" " + std::to_wstring(rect.right) + L" " +
           std::to_wstring(rect.bottom) + L"\t" + className + L"\t" + escaped;
}

BOOL CALLBACK onChild(HWND child, LPARAM) {
    if (IsWindowVisible(child)) {
        writeLine(describe(L"control", child));
    }
    return TRUE;
}

BOOL CALLBACK onTopLevel(HWND window, LPARAM) {
    wchar_t title[64] = {};
    GetWindowTextW(window, title, 64);
    if (IsWindowVisible(window) && std::wstring(title) == L"Pellarin Bridge") {
        writeLine(describe(L"window", window));
        EnumChildWindows(window, onChild, 0);
    }
    return TRUE;
}

} // namespace

int wmain() {
    EnumWindows(onTopLevel, 0);
    return 0;
}
