#include "host/cache/CacheFailure.h"
#include "host/protocol/ProtocolFailure.h"
#include "host/session/ClipVerification.h"
#include "host/session/Session.h"

namespace pellarin {

std::string Session::prepare(const std::string& requestId, PrepareRequest request) {
    // Counted before the clip is checked, so failing PREPAREs cannot flood the host either.
    if (!admitPrepare(static_cast<std::uint64_t>(request.byteLength))) {
        return errorAnswer(ErrorCode::RateLimited, requestId, {});
    }
    try {
        verifyClipLength(request);
    } catch (const ProtocolFailure& failure) {
        return errorAnswer(failure.code(), requestId, {});
    }
    const std::string clip = std::move(request.clip); // in the storage the frame arrived in

    // The digest and structure are checked while the store writes the clip: on a software hash
    // the two take about as long, and a refused clip leaves nothing behind.
    const double retainUntil = clock_.unixSeconds() + limits_.publishedRetentionSeconds;
    const ClipCheck check = [&] {
        verifyClipContent(asBytes(clip), request.sha256, limits_.maxClipBytes);
    };
    StoredClip stored;
    try {
        stored =
            store_.publishClip(asBytes(clip), request.suggestedName, request.sha256, retainUntil,
                               ClipGeneration{request.clipId, request.generation}, check);
    } catch (const ProtocolFailure& failure) {
        return errorAnswer(failure.code(), requestId, {});
    } catch (const CacheFailure& failure) {
        if (failure.code() == cacheFullCode) {
            log_.line("cache-full");
            return errorAnswer(ErrorCode::CacheFull, requestId, {});
        }
        log_.line("cache-write-failed");
        return errorAnswer(ErrorCode::Internal, requestId, {});
    }

    // A newer generation of the same clip supersedes the older ones; equal or newer ones stay.
    for (auto it = preparations_.begin(); it != preparations_.end();) {
        if (it->second.clipId == request.clipId && it->second.generation < request.generation) {
            store_.releaseClip(it->first);
            it = preparations_.erase(it);
        } else {
            ++it;
        }
    }

    JsonValue body = JsonValue::object({
        {"preparedId", stored.preparedId},
        {"clipId", request.clipId},
        {"generation", static_cast<double>(request.generation)},
        {"sha256", request.sha256},
        {"byteLength", static_cast<double>(clip.size())},
        {"fileName", stored.fileName},
        {"path", stored.path},
    });
    preparations_.insert_or_assign(stored.preparedId,
                                   Preparation{request.clipId, request.generation, request.sha256});
    log_.line("prepared");
    return respond("PREPARED", requestId, std::move(body));
}

} // namespace pellarin
