// The protocol's error codes, in their fixed order, and the names they have on the wire.
#pragma once

#include <cstdint>
#include <string_view>

namespace pellarin {

enum class ErrorCode : std::uint32_t {
    BadRequest = 0,
    UnsupportedVersion = 1,
    NotReady = 2,
    TooLarge = 3,
    LengthMismatch = 4,
    HashMismatch = 5,
    NotMidi = 6,
    UnknownPrepared = 7, // never produced by this host; keeps its place
    Stale = 8,
    Busy = 9, // never produced by this host; keeps its place
    CacheFull = 10,
    RateLimited = 11,
    DuplicateRequest = 12,
    Internal = 13,
};

// "BAD_REQUEST" ... "INTERNAL"; a value outside the enumeration is "INTERNAL" too.
std::string_view wireName(ErrorCode code);

} // namespace pellarin
