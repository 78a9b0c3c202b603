#include "host/session/ClipVerification.h"

#include "host/protocol/ProtocolFailure.h"
#include "host/session/StandardMidiFile.h"
#include "lib/system/Sha256.h"

namespace pellarin {

std::string verifyClip(PrepareRequest& request, std::uint64_t maxClipBytes) {
    std::string clip = std::move(request.clip);
    if (clip.size() != static_cast<std::uint64_t>(request.byteLength)) {
        throw ProtocolFailure(ErrorCode::LengthMismatch, "decoded length differs");
    }
    const ByteView bytes = asBytes(clip);
    // An empty digest (the system hash failed) never equals the declared one.
    if (sha256Hex(bytes) != request.sha256) {
        throw ProtocolFailure(ErrorCode::HashMismatch, "hash differs");
    }
    if (!isStandardMidiFile(bytes, maxClipBytes)) {
        throw ProtocolFailure(ErrorCode::NotMidi, "not a standard MIDI file");
    }
    return clip;
}

} // namespace pellarin
