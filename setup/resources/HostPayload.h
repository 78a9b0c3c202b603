// The host executable that the setup program carries as an RCDATA resource.
#pragma once

#include "lib/Bytes.h"
#include "setup/resources/ResourceIds.h"

#include <string_view>

namespace setup {

inline constexpr int hostPayloadResource = SETUP_HOST_PAYLOAD_RESOURCE;

// A copy of the embedded host, checked against the digest compiled into this build. Throws
// Failure (update failure) when it is missing, empty, too large or not the expected file.
pellarin::Bytes hostPayload();

// The embedded host's SHA-256 as compiled into this build (64 lower-case hexadecimal characters).
// Only HostPayload.cpp sees the generated digest, so a program links exactly one of them.
std::string_view embeddedHostDigest();

} // namespace setup
