// Chrome's native messaging framing: a 32-bit little-endian length, then the bytes. The host's
// frame decoder and the setup's connection test read the length the same way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pellarin {

// The caller keeps payloads below 4 GiB; only the low 32 bits of the length are written.
std::string encodeFrame(std::string_view payload);

inline constexpr std::size_t frameLengthBytes = 4;

// The length that a frame's first frameLengthBytes bytes announce.
std::uint32_t decodeFrameLength(std::string_view prefix);

} // namespace pellarin
