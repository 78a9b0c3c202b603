// What the registry says about one flavour before an action: Chrome's manifest path and the
// uninstall entry's install location, each possibly absent.
#pragma once

#include "setup/install/InstallLayout.h"

#include <optional>
#include <string>

namespace setup {

struct Registration {
    std::optional<std::wstring> manifestPath;
    std::optional<std::wstring> installLocation;
};

Registration readRegistration(const InstallLayout& layout);

} // namespace setup
