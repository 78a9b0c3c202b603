/*
 * Builds the JSON platform object from a fixed os constant and the description's version and arch.
 */
#include "host/session/PlatformObject.h"

#include "host/protocol/ProtocolConstants.h"

namespace pellarin {

JsonValue platformObject(const PlatformDescription& platform) {
    return JsonValue::object(
        {{"os", std::string(platformOs)}, {"version", platform.version}, {"arch", platform.arch}});
}

} // namespace pellarin
