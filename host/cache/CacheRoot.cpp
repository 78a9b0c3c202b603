#include "host/cache/CacheRoot.h"

#include "host/cache/CacheFailure.h"
#include "host/cache/CacheNames.h"
#include "lib/system/KnownFolders.h"
#include "lib/system/WindowsCompat.h"

namespace pellarin {

std::wstring cacheRootFolder() {
    const std::optional<std::wstring> localAppData = localAppDataFolder();
    if (!localAppData) {
        throw CacheFailure(cacheErrorCode, noLocalAppDataWord);
    }
    wchar_t modulePath[modulePathBufferUnits] = {};
    const DWORD returned = GetModuleFileNameW(nullptr, modulePath, modulePathBufferUnits);
    const std::wstring_view path(modulePath, returned < modulePathBufferUnits ? returned : 0);
    return *localAppData + L"\\" + std::wstring(productFolderFor(path, returned)) + L"\\Cache";
}

} // namespace pellarin
