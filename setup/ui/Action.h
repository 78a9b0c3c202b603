// The three things the setup program can do; the numbers are what the action runner receives.
#pragma once

namespace setup {

enum class Action : int { Install = 0, Test = 1, Uninstall = 2 };

} // namespace setup
