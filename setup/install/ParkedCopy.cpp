#include "setup/install/ParkedCopy.h"

#include "lib/files/Files.h"
#include "lib/files/PrivateDirectory.h"
#include "lib/system/Sha256.h"
#include "setup/install/InstallLayout.h"
#include "setup/install/WriteIfDifferent.h"
#include "setup/ui/Localization.h"

namespace setup {

void requireParkingPossible(const InstallLayout& layout) {
    if (pellarin::files::isMissing(layout.temporaryFolder)) {
        pellarin::files::createDirectory(layout.temporaryFolder);
    }
    require(pellarin::files::isRealDirectory(layout.temporaryFolder), texts::updateFailure);
    require(!pellarin::files::fileStatus(layout.parkingFolder), texts::foreignInstallation);
}

void parkRunningCopy(const InstallLayout& layout, const std::wstring& path) {
    requireParkingPossible(layout);
    pellarin::files::ensurePrivateDirectory(layout.parkingFolder);
    const std::optional<pellarin::Bytes> copy =
        pellarin::files::readSmallFile(path, largestInstalledFile);
    require(copy.has_value(), texts::updateFailure);
    const std::wstring marker = pellarin::files::childPath(layout.parkingFolder, ownerFileName);
    pellarin::files::writeNewFile(marker, pellarin::asBytes(pellarin::sha256Hex(*copy)));
    if (!pellarin::files::moveFileWriteThrough(
            path, pellarin::files::childPath(layout.parkingFolder, setupCopyFileName))) {
        pellarin::files::deleteFile(marker);
        pellarin::files::removeDirectory(layout.parkingFolder);
        require(false, texts::updateFailure);
    }
}

namespace {

void sweep(const InstallLayout& layout) {
    const std::wstring copyPath =
        pellarin::files::childPath(layout.parkingFolder, setupCopyFileName);
    const std::wstring markerPath = pellarin::files::childPath(layout.parkingFolder, ownerFileName);
    if (!pellarin::files::isRealDirectory(layout.temporaryFolder) ||
        !pellarin::files::isRealDirectory(layout.parkingFolder) ||
        !pellarin::files::isPlainFile(copyPath) || !pellarin::files::isPlainFile(markerPath)) {
        return;
    }
    const std::optional<pellarin::Bytes> copy =
        pellarin::files::readSmallFile(copyPath, largestInstalledFile);
    if (!copy || !fileHolds(markerPath, pellarin::asBytes(pellarin::sha256Hex(*copy)), 64)) {
        return;
    }
    if (pellarin::files::deleteFile(copyPath)) {
        pellarin::files::deleteFile(markerPath);
        pellarin::files::removeDirectory(layout.parkingFolder);
    }
}

} // namespace

void sweepParkedCopy(const InstallLayout& layout) noexcept {
    try {
        sweep(layout);
    } catch (...) {
        // A copy that cannot be judged now is swept by a later run; the action goes on.
    }
}

} // namespace setup
