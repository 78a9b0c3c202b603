// One host process serves one extension connection with one Session: it binds to the extension's
// session on the first HELLO, refuses early, stale and repeated requests, runs the six kinds of
// request, keeps the clips this connection prepared and paces PREPAREs.
#pragma once

#include "host/HostLimits.h"
#include "host/LogSink.h"
#include "host/cache/ClipStore.h"
#include "host/protocol/ErrorCode.h"
#include "host/protocol/FrameEvent.h"
#include "host/protocol/Request.h"
#include "host/protocol/SessionRef.h"
#include "host/session/Preparation.h"
#include "lib/json/JsonValue.h"
#include "lib/system/Clock.h"
#include "lib/system/PlatformDescription.h"

#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace pellarin {

class Session {
public:
    // The store, clock and log must outlive the session.
    Session(ClipStore& store, const Clock& clock, LogSink& log, const HostLimits& limits,
            PlatformDescription platform);

    // One answer text per frame (Message, Empty or Oversize).
    std::vector<std::string> handleFrame(FrameEvent event);
    std::string handleMessage(std::string payload);

    // False when the identifier is among the last recentRequestIdCount remembered.
    bool registerRequestId(const std::string& requestId);
    // Records the admission and returns true while the rate window has room.
    bool admitPrepare(std::uint64_t byteLength);

    // SessionPrepare.cpp: a checked clip becomes a published entry that this connection holds.
    std::string prepare(const std::string& requestId, PrepareRequest request);

    void release(const std::string& preparedId);
    void releaseAll();

    std::string respond(std::string_view type, std::string_view requestId, JsonValue body) const;
    std::string errorAnswer(ErrorCode code, std::optional<std::string_view> requestId,
                            std::optional<SessionRef> requestSession) const;

    const std::optional<SessionRef>& bound() const { return bound_; }
    const std::map<std::string, Preparation>& preparations() const { return preparations_; }

private:
    std::string run(const Request& request, RequestPayload& payload);
    const SessionRef& answerSession() const;

    ClipStore& store_;
    const Clock& clock_;
    LogSink& log_;
    HostLimits limits_;
    PlatformDescription platform_;
    std::optional<SessionRef> bound_;
    std::map<std::string, Preparation> preparations_;
    std::deque<std::string> recentIds_;
    std::set<std::string> recentIdSet_;
    std::deque<AdmissionRecord> admissions_;
};

} // namespace pellarin
