// A running setup copy cannot delete itself. Uninstall moves it to the flavour's parking folder
// with a marker of its digest, and the next setup run of that flavour deletes it.
#pragma once

#include "setup/install/InstallLayout.h"

#include <string>

namespace setup {

// Throws Failure: update failure when the temporary folder is missing, the copy unreadable or
// the move failed (then the parking folder is taken down again); foreign when a parking folder
// is already there.
void parkRunningCopy(const InstallLayout& layout, const std::wstring& path);

// Deletes a parked copy that still matches its marker; never fails, leaves anything else alone.
void sweepParkedCopy(const InstallLayout& layout) noexcept;

} // namespace setup
