// The checks a PREPARE's clip passes before it is published: the declared length, the declared
// SHA-256 and the Standard MIDI File structure, in that order (decodeRequest decoded the Base64).
#pragma once

#include "host/protocol/Request.h"
#include "lib/Bytes.h"

#include <cstdint>
#include <string>

namespace pellarin {

// The clip bytes, moved out of the request; throws ProtocolFailure with the first check that
// fails.
std::string verifyClip(PrepareRequest& request, std::uint64_t maxClipBytes);

} // namespace pellarin
