// The user's local application data folder, where the clip cache and the installation live.
#pragma once

#include <optional>
#include <string>

namespace pellarin {

// Nothing when Windows cannot say; each caller reports that in its own terms.
std::optional<std::wstring> localAppDataFolder();

} // namespace pellarin
