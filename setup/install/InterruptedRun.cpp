#include "setup/install/InterruptedRun.h"

#include "setup/install/BuildFolder.h"
#include "setup/install/ParkedCopy.h"
#include "setup/registry/Registry.h"

namespace setup {

void finishInterruptedRun(const InstallLayout& layout, const std::wstring& buildFolder) noexcept {
    sweepParkedCopy(layout);
    removeLeftBuildFolders(layout, buildFolder);
    for (const std::wstring* key : {&layout.hostKey, &layout.uninstallKey}) {
        try {
            removeEmptiedUserKey(*key);
        } catch (...) {
            // An emptied key blocks nothing; a later run deletes it.
        }
    }
}

} // namespace setup
