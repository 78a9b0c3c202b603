/*
 * Checks a clip in two throwing steps, so that Session::prepare can refuse a wrong length before
 * calling the store and hand the digest and structure checks to it as a callback.
 */
#include "host/session/ClipVerification.h"

#include "host/protocol/ProtocolFailure.h"
#include "host/session/StandardMidiFile.h"
#include "lib/system/Sha256.h"

namespace pellarin {

void verifyClipLength(const PrepareRequest& request) {
    // A negative declared length turns into a huge unsigned value here and so matches no clip.
    if (request.clip.size() != static_cast<std::uint64_t>(request.byteLength)) {
        throw ProtocolFailure(ErrorCode::LengthMismatch, "decoded length differs");
    }
}

void verifyClipContent(ByteView clip, std::string_view sha256, std::uint64_t maxClipBytes) {
    // An empty digest (the system hash failed) never equals the declared one.
    if (sha256Hex(clip) != sha256) {
        throw ProtocolFailure(ErrorCode::HashMismatch, "hash differs");
    }
    if (!isStandardMidiFile(clip, maxClipBytes)) {
        throw ProtocolFailure(ErrorCode::NotMidi, "not a standard MIDI file");
    }
}

} // namespace pellarin
