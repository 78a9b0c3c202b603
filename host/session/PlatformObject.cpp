#include "host/session/PlatformObject.h"

namespace pellarin {

JsonValue platformObject(const PlatformDescription& platform) {
    return JsonValue::object(
        {{"os", "Windows"}, {"version", platform.version}, {"arch", platform.arch}});
}

} // namespace pellarin
