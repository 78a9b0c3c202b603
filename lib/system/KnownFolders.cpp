#include "lib/system/KnownFolders.h"

#include "lib/system/UniqueResource.h"
#include "lib/system/WindowsCompat.h"

#include <knownfolders.h>
#include <shlobj.h>

namespace pellarin {

std::optional<std::wstring> localAppDataFolder() {
    // The string is freed on failure too: the call may hand one out either way.
    files::UniqueTaskMemory<wchar_t> path;
    const HRESULT found = SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, path.put());
    if (FAILED(found) || !path) {
        return std::nullopt;
    }
    return std::wstring(path.get());
}

} // namespace pellarin
