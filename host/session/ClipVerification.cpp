#include "host/session/ClipVerification.h"

#include "host/protocol/ProtocolFailure.h"
#include "host/session/Base64.h"
#include "host/session/StandardMidiFile.h"
#include "lib/system/Sha256.h"

namespace pellarin {

Bytes verifyClip(const PrepareRequest& request, std::uint64_t maxClipBytes) {
    std::optional<Bytes> bytes = decodeBase64(request.midiBase64);
    if (!bytes) {
        throw ProtocolFailure(ErrorCode::BadRequest, "midiBase64 isn't base64");
    }
    if (bytes->size() != static_cast<std::uint64_t>(request.byteLength)) {
        throw ProtocolFailure(ErrorCode::LengthMismatch, "decoded length differs");
    }
    // An empty digest (the system hash failed) never equals the declared one.
    if (sha256Hex(*bytes) != request.sha256) {
        throw ProtocolFailure(ErrorCode::HashMismatch, "hash differs");
    }
    if (!isStandardMidiFile(*bytes, maxClipBytes)) {
        throw ProtocolFailure(ErrorCode::NotMidi, "not a standard MIDI file");
    }
    return std::move(*bytes);
}

} // namespace pellarin
