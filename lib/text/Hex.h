// Lower-case hexadecimal text: digests, identifiers, random names.
#pragma once

#include "lib/Bytes.h"

#include <string>

namespace pellarin {

std::string toHex(ByteView bytes);

} // namespace pellarin
