#include "lib/system/KnownFolders.h"

#include "lib/system/WindowsCompat.h"

#include <knownfolders.h>
#include <shlobj.h>

namespace pellarin {

std::optional<std::wstring> localAppDataFolder() {
    PWSTR path = nullptr;
    const HRESULT found = SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &path);
    // The string is freed on failure too: the call may hand one out either way.
    std::optional<std::wstring> folder;
    if (SUCCEEDED(found) && path != nullptr) {
        folder.emplace(path);
    }
    CoTaskMemFree(path);
    return folder;
}

} // namespace pellarin
