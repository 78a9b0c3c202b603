#include "setup/install/RunAction.h"

#include "lib/files/Files.h"
#include "lib/system/UniqueResource.h"
#include "setup/install/FlavourLock.h"
#include "setup/install/Install.h"
#include "setup/install/InstallLayout.h"
#include "setup/install/InstallPlan.h"
#include "setup/install/InterruptedRun.h"
#include "setup/install/OwnPath.h"
#include "setup/install/Registration.h"
#include "setup/install/Uninstall.h"
#include "setup/ui/Localization.h"

namespace setup {
namespace {

void requireRealFolderIfPresent(const std::wstring& folder) {
    require(!pellarin::files::fileStatus(folder) || pellarin::files::isRealDirectory(folder),
            texts::foreignInstallation);
}

} // namespace

void runAction(Action action, bool qa, bool replaceLegacy) {
    const InstallLayout layout = makeInstallLayout(localAppDataFolder(), qa);
    // A second run of the flavour fails at once rather than waiting for the first.
    const pellarin::files::UniqueHandle lock = takeFlavourLock(layout);
    const InstallPlan plan = makeInstallPlan(layout, readVerifiedOwnFile());
    finishInterruptedRun(layout, plan.buildFolder);
    const Registration registration = readRegistration(layout);
    requireRealFolderIfPresent(layout.programsFolder);
    requireRealFolderIfPresent(layout.installFolder);
    if (action == Action::Uninstall) {
        uninstall(layout, registration);
        return;
    }
    if (action == Action::Install) {
        install(layout, plan, registration, replaceLegacy);
    } else {
        testInstallation(layout, plan, registration);
    }
}

} // namespace setup
