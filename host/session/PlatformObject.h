// The platform as the protocol presents it: {"arch":...,"os":"Windows","version":...}.
#pragma once

#include "lib/json/JsonValue.h"
#include "lib/system/PlatformDescription.h"

namespace pellarin {

JsonValue platformObject(const PlatformDescription& platform);

} // namespace pellarin
