#include "setup/install/OwnPath.h"

#include "lib/files/Files.h"
#include "lib/system/UniqueResource.h"
#include "lib/system/WindowsCompat.h"
#include "setup/install/InstallLayout.h"
#include "setup/resources/VersionBlock.h"
#include "setup/trust/HeldFile.h"
#include "setup/trust/RunningImage.h"
#include "setup/trust/Signature.h"
#include "setup/ui/Localization.h"

#include <optional>

namespace setup {

std::wstring ownPath() {
    constexpr DWORD capacity = 32768;
    std::wstring path(capacity, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), capacity);
    require(length != 0 && length < capacity, texts::updateFailure);
    path.resize(length);
    return path;
}

pellarin::Bytes readVerifiedOwnFile() {
    const std::optional<HeldFile> own = HeldFile::open(ownPath());
    require(own.has_value(), texts::signatureNotTrusted);
    verifyPinnedSignature(*own);
    std::optional<pellarin::Bytes> bytes = own->readAll(largestInstalledFile);
    require(bytes.has_value(), texts::updateFailure);
    // The path may name another program by now: another release of this setup, say, which its
    // publisher signed too. Only the file of the running image is this setup.
    require(isImageOfFile(runningImage(), *bytes) && isBuildVersion(ownVersionBlock()),
            texts::signatureNotTrusted);
    return std::move(*bytes);
}

bool isOwnFile(const std::wstring& path) {
    const std::wstring own = ownPath();
    const std::optional<pellarin::files::FileIdentity> running =
        pellarin::files::fileIdentity(own, false);
    const std::optional<pellarin::files::FileIdentity> other =
        pellarin::files::fileIdentity(path, false);
    if (running && other) {
        return *running == *other;
    }
    return pellarin::files::isSamePath(path, own);
}

} // namespace setup
