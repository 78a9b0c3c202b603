// A running setup copy cannot delete itself. Uninstall moves it to the flavour's parking folder
// with a marker of its digest, and the next setup run of that flavour deletes it.
#pragma once

#include "setup/install/InstallLayout.h"

#include <string>

namespace setup {

// Uninstall asks before it changes anything, so that a copy that could not be parked refuses
// with nothing changed. Creates the temporary folder, an ordinary per-user folder, when it is
// missing. Throws Failure: update failure when it is still no real folder, foreign when a
// parking folder is already there.
void requireParkingPossible(const InstallLayout& layout);

// Throws Failure as requireParkingPossible, and update failure when the copy is unreadable or
// the move failed (then the parking folder is taken down again).
void parkRunningCopy(const InstallLayout& layout, const std::wstring& path);

// Deletes a parked copy that still matches its marker; never fails, leaves anything else alone.
void sweepParkedCopy(const InstallLayout& layout) noexcept;

} // namespace setup
