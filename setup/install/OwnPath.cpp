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
namespace {

struct FileIdentity {
    DWORD volume = 0;
    DWORD indexHigh = 0;
    DWORD indexLow = 0;
    bool operator==(const FileIdentity&) const = default;
};

// Asks for no access at all, so a running program or a file open without sharing still answers.
std::optional<FileIdentity> identityOf(const std::wstring& path) {
    const pellarin::files::UniqueHandle file(CreateFileW(
        path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION information{};
    if (!file || !GetFileInformationByHandle(file.get(), &information)) {
        return std::nullopt;
    }
    return FileIdentity{information.dwVolumeSerialNumber, information.nFileIndexHigh,
                        information.nFileIndexLow};
}

} // namespace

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
    const std::optional<FileIdentity> running = identityOf(own);
    const std::optional<FileIdentity> other = identityOf(path);
    if (running && other) {
        return *running == *other;
    }
    return pellarin::files::isSamePath(path, own);
}

} // namespace setup
