// A console program that only asks Windows for the user's local application data folder, as
// every host start must: the baseline that shows what that one call costs a process start.
#include "lib/system/WindowsCompat.h"

#include <shlobj.h>

int wmain() {
    PWSTR path = nullptr;
    const HRESULT result = SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &path);
    CoTaskMemFree(path);
    return SUCCEEDED(result) ? 0 : 1;
}
