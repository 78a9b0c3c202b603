#include "setup/Registration.h"

#include "setup/Registry.h"

namespace setup {

Registration readRegistration(const InstallLayout& layout) {
    return {readUserString(layout.hostKey, L""),
            readUserString(layout.uninstallKey, L"InstallLocation")};
}

} // namespace setup
