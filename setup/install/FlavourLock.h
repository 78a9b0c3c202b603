// One setup run per flavour at a time, among this user's runs only: the lock is a file in a
// private folder of the user's profile, which no other account can create first or hold.
#pragma once

#include "lib/system/UniqueResource.h"

namespace setup {

struct InstallLayout;

inline constexpr const wchar_t* flavourLockFileName = L"setup.lock";

// Takes the flavour's lock without waiting; it lasts as long as the handle. Throws Failure
// (update failure) when another run holds it or the lock file cannot be made.
pellarin::files::UniqueHandle takeFlavourLock(const InstallLayout& layout);

} // namespace setup
