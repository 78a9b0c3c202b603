// SHA-256 through Windows' own BCrypt: clip checksums and the setup's payload check.
#pragma once

#include "lib/Bytes.h"

#include <string>

namespace pellarin {

// 64 lower-case hexadecimal characters, or empty text when the system hash fails (an empty
// result never equals a real digest).
std::string sha256Hex(ByteView bytes);

} // namespace pellarin
