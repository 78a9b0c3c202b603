#include "host/cache/CacheFailure.h"
#include "host/cache/CacheNames.h"
#include "host/cache/ClipCache.h"
#include "lib/system/WindowsCompat.h"

#include <knownfolders.h>
#include <shlobj.h>

namespace pellarin {
namespace {

class KnownFolderText {
public:
    ~KnownFolderText() { CoTaskMemFree(text_); }
    PWSTR* slot() { return &text_; }
    const wchar_t* get() const { return text_; }

private:
    PWSTR text_ = nullptr;
};

} // namespace

std::wstring cacheRootFolder() {
    KnownFolderText localAppData;
    if (FAILED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, localAppData.slot()))) {
        throw CacheFailure(cacheErrorCode, "no-local-app-data");
    }
    wchar_t modulePath[modulePathBufferUnits] = {};
    const DWORD returned = GetModuleFileNameW(nullptr, modulePath, modulePathBufferUnits);
    const std::wstring_view path(modulePath, returned < modulePathBufferUnits ? returned : 0);
    return std::wstring(localAppData.get()) + L"\\" +
           std::wstring(productFolderFor(path, returned)) + L"\\Cache";
}

} // namespace pellarin
