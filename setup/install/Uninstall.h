// Removes one flavour: Chrome's registration (or its return to a developer installation), the
// uninstall entry, and every build folder the bridge's setup builds made. Anything it cannot
// prove to be the bridge's own, the clip cache among it, stays as it is.
#pragma once

#include "setup/install/InstallLayout.h"
#include "setup/install/InstallPlan.h"
#include "setup/install/Registration.h"

namespace setup {

// Throws Failure (foreign, in use, update failure) or pellarin::files::FileFailure. Nothing has
// changed when the survey of the build folders or the registry stage fails; a failure while
// deleting files comes with the registry already cleaned.
void uninstall(const InstallLayout& layout, const Registration& registration);

} // namespace setup
