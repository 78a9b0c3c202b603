// The checks a PREPARE's clip passes before it is published: the declared length, the declared
// SHA-256 and the Standard MIDI File structure, in that order (decodeRequest decoded the Base64).
#pragma once

#include "host/protocol/Request.h"
#include "lib/Bytes.h"

#include <cstdint>
#include <string_view>

namespace pellarin {

// Throws ProtocolFailure when the decoded clip is not the declared length; the cheap check, made
// before anything is written.
void verifyClipLength(const PrepareRequest& request);
// Throws ProtocolFailure with the first of the digest and the structure that fails.
void verifyClipContent(ByteView clip, std::string_view sha256, std::uint64_t maxClipBytes);

} // namespace pellarin
