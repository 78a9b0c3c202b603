// Where this user's clip cache lives, for the program's own file name.
#pragma once

#include <string>

namespace pellarin {

// LocalAppData\Pellarin Bridge\Cache, or ...\Pellarin Bridge QA\Cache for the QA host's file name.
// Throws CacheFailure.
std::wstring cacheRootFolder();

} // namespace pellarin
