// Chrome's native messaging framing for one outgoing payload: a 32-bit little-endian length,
// then the bytes. The setup's connection test frames its HELLO the same way.
#pragma once

#include <string>
#include <string_view>

namespace pellarin {

// The caller keeps payloads below 4 GiB; only the low 32 bits of the length are written.
std::string encodeFrame(std::string_view payload);

} // namespace pellarin
