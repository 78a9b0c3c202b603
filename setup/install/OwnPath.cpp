#include "setup/install/OwnPath.h"

#include "lib/system/WindowsCompat.h"
#include "setup/ui/Localization.h"

namespace setup {

std::wstring ownPath() {
    constexpr DWORD capacity = 32768;
    std::wstring path(capacity, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), capacity);
    require(length != 0 && length < capacity, texts::updateFailure);
    path.resize(length);
    return path;
}

} // namespace setup
