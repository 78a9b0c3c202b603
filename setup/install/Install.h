// Install and Test of one flavour, once runAction holds the flavour's mutex and has read its
// registration. Install is one transaction: a failure restores every registry value it changed
// and takes away a build folder it created.
#pragma once

#include "setup/install/InstallLayout.h"
#include "setup/install/InstallPlan.h"
#include "setup/install/Registration.h"

namespace setup {

// Throws Failure or pellarin::files::FileFailure; the machine is then as before, apart from
// programsFolder or installFolder if they had to be created, and the files of an existing build
// folder of this build, which are correct ones at worst.
void install(const InstallLayout& layout, const InstallPlan& plan, const Registration& registration,
             bool replaceLegacy);

// Checks files, registration and the host's answer; changes nothing. Throws Failure (repair, or
// the host handshake's text).
void testInstallation(const InstallLayout& layout, const InstallPlan& plan,
                      const Registration& registration);

} // namespace setup
