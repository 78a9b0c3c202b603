// Compact, canonical JSON text: keys sorted by bytes, no whitespace, one text per document.
#pragma once

#include "lib/json/JsonValue.h"

#include <string>

namespace pellarin {

std::string serializeJson(const JsonValue& value);

} // namespace pellarin
