// The name under which a clip is handed to the user: derived from the web application's suggested
// name, safe as one Windows file name component, and always ending in ".mid".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pellarin {

// limit: UTF-16 units available in front of ".mid" (an added underscore included);
// all-ones = no limit.
std::string makeHandoffFileName(std::string_view suggestedName, std::uint64_t limit);

} // namespace pellarin
