// What a run that was cut short (a crash, a power cut, a full disk) or held up by another process
// can leave of one flavour, and its removal by the next run, whatever that run's action: a parked
// setup copy or a parking that did not finish, build folders under their new- and old- names, an
// emptied folder of the running build's name, an empty install folder, and this flavour's two
// registry keys emptied of their values but not yet deleted.
#pragma once

#include "setup/install/InstallLayout.h"

#include <string>

namespace setup {

// buildFolder is the running build's own. Never fails; what cannot be removed now is left for a
// later run.
void finishInterruptedRun(const InstallLayout& layout, const std::wstring& buildFolder) noexcept;

} // namespace setup
