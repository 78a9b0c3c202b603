#include "host/protocol/ErrorCode.h"

namespace pellarin {

std::string_view wireName(ErrorCode code) {
    switch (code) {
    case ErrorCode::BadRequest:
        return "BAD_REQUEST";
    case ErrorCode::UnsupportedVersion:
        return "UNSUPPORTED_VERSION";
    case ErrorCode::NotReady:
        return "NOT_READY";
    case ErrorCode::TooLarge:
        return "TOO_LARGE";
    case ErrorCode::LengthMismatch:
        return "LENGTH_MISMATCH";
    case ErrorCode::HashMismatch:
        return "HASH_MISMATCH";
    case ErrorCode::NotMidi:
        return "NOT_MIDI";
    case ErrorCode::UnknownPrepared:
        return "UNKNOWN_PREPARED";
    case ErrorCode::Stale:
        return "STALE";
    case ErrorCode::Busy:
        return "BUSY";
    case ErrorCode::CacheFull:
        return "CACHE_FULL";
    case ErrorCode::RateLimited:
        return "RATE_LIMITED";
    case ErrorCode::DuplicateRequest:
        return "DUPLICATE_REQUEST";
    case ErrorCode::Internal:
        return "INTERNAL";
    }
    // A value cast in from outside the enumeration.
    return "INTERNAL";
}

} // namespace pellarin
