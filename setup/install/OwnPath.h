// The running program file's full path.
#pragma once

#include <string>

namespace setup {

// Throws Failure (update failure) when the path is unknown or too long for 32768 units.
std::wstring ownPath();

} // namespace setup
