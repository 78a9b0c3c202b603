// Session::prepare: a checked clip becomes a published cache entry that this connection holds.
#include "host/HostOutput.h"
#include "host/cache/CacheFailure.h"
#include "host/protocol/ProtocolFailure.h"
#include "host/session/ClipVerification.h"
#include "host/session/Session.h"
#include "lib/system/WideText.h"

namespace pellarin {

std::string Session::prepare(const std::string& requestId, PrepareRequest request) {
    // Counted before the clip is checked, so failing PREPAREs cannot flood the host either.
    if (!admitPrepare(static_cast<std::uint64_t>(request.byteLength))) {
        return errorAnswer(ErrorCode::RateLimited, requestId, {});
    }
    std::string clip; // the bytes, in the storage the frame arrived in
    try {
        clip = verifyClip(request, limits_.maxClipBytes);
    } catch (const ProtocolFailure& failure) {
        return errorAnswer(failure.code(), requestId, {});
    }

    const double retainUntil = clock_.unixSeconds() + limits_.publishedRetentionSeconds;
    std::optional<CacheEntry> entry;
    try {
        entry = cache_.publish(asBytes(clip), request.suggestedName, request.sha256,
                               EntryState::Published, retainUntil);
    } catch (const CacheFailure& failure) {
        if (failure.code() == cacheFullCode) {
            logLine("cache-full");
            return errorAnswer(ErrorCode::CacheFull, requestId, {});
        }
        logLine("cache-write-failed");
        return errorAnswer(ErrorCode::Internal, requestId, {});
    }

    // A newer generation of the same clip supersedes the older ones; equal or newer ones stay.
    for (auto it = preparations_.begin(); it != preparations_.end();) {
        if (it->second.clipId == request.clipId && it->second.generation < request.generation) {
            ClipCache::releaseOwner(it->second.entry);
            it = preparations_.erase(it);
        } else {
            ++it;
        }
    }

    JsonValue body = JsonValue::object({
        {"preparedId", entry->preparedId},
        {"clipId", request.clipId},
        {"generation", static_cast<double>(request.generation)},
        {"sha256", request.sha256},
        {"byteLength", static_cast<double>(clip.size())},
        {"fileName", entry->record.fileName},
        {"path", toUtf8(entry->filePath)},
    });
    const std::string preparedId = entry->preparedId;
    preparations_.insert_or_assign(preparedId, Preparation{request.clipId, request.generation,
                                                           request.sha256, std::move(*entry)});
    logLine("prepared");
    return respond("PREPARED", requestId, std::move(body));
}

} // namespace pellarin
