#include "setup/install/FlavourLock.h"

#include "lib/files/FileFailure.h"
#include "lib/files/Files.h"
#include "lib/files/PrivateDirectory.h"
#include "setup/install/InstallLayout.h"
#include "setup/ui/Localization.h"

namespace setup {

namespace files = pellarin::files;

pellarin::files::UniqueHandle takeFlavourLock(const InstallLayout& layout) {
    // Windows always has the profile's Temp folder; a profile that lost it gets it back.
    if (files::isMissing(layout.temporaryFolder)) {
        files::createDirectory(layout.temporaryFolder);
    }
    require(files::isRealDirectory(layout.temporaryFolder), texts::updateFailure);
    try {
        files::ensurePrivateDirectory(layout.lockFolder);
    } catch (const files::FileFailure&) {
        require(false, texts::updateFailure);
    }
    files::UniqueHandle lock =
        files::openLockFile(files::childPath(layout.lockFolder, flavourLockFileName), true);
    require(files::tryLockExclusive(lock), texts::updateFailure);
    return lock;
}

} // namespace setup
