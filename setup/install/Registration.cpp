#include "setup/install/Registration.h"

#include "setup/registry/Registry.h"

namespace setup {

Registration readRegistration(const InstallLayout& layout) {
    return {readUserString(layout.hostKey, L""),
            readUserString(layout.uninstallKey, L"InstallLocation")};
}

} // namespace setup
