// The structure check that makes a clip a Standard MIDI File: the header chunk and every chunk's
// length, each track ending with its end-of-track event. Events inside tracks are not parsed.
#pragma once

#include "lib/Bytes.h"

#include <cstdint>

namespace pellarin {

bool isStandardMidiFile(ByteView bytes, std::uint64_t maxBytes);

} // namespace pellarin
