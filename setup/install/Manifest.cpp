#include "setup/install/Manifest.h"

#include "lib/json/JsonValue.h"
#include "lib/json/JsonWriter.h"
#include "lib/system/WideText.h"
#include "pellarin/BuildSettings.h"

namespace setup {

std::string buildManifest(const std::wstring& hostName, const std::wstring& hostPath) {
    using pellarin::JsonValue;
    const JsonValue manifest = JsonValue::object({
        {"name", pellarin::toUtf8(hostName)},
        {"description", "Pellarin DAW Bridge helper"},
        {"path", pellarin::toUtf8(hostPath)},
        {"type", "stdio"},
        {"allowed_origins", JsonValue::array({PELLARIN_ALLOWED_ORIGIN})},
    });
    return pellarin::serializeJson(manifest) + "\n";
}

} // namespace setup
