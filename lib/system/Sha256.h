// SHA-256 of clips and of the setup's payload: Windows' own BCrypt in the programs, OpenSSL's in
// the portable test builds.
#pragma once

#include "lib/Bytes.h"

#include <string>

namespace pellarin {

// 64 lower-case hexadecimal characters, or empty text when the system hash fails (an empty
// result never equals a real digest).
std::string sha256Hex(ByteView bytes);

} // namespace pellarin
