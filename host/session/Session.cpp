/*
 * Turns each incoming frame into one answer text. A message is parsed, decoded, then gated by
 * binding, session match and request id before run dispatches on the payload's type. Those gates
 * share bound_ and the remembered ids, while PREPARE, RELEASE and the status answer share
 * preparations_. Answers leave through respond or errorAnswer, which pick the session to show and
 * apply the response size limit.
 */
#include "host/session/Session.h"

#include "host/HostConstants.h"
#include "host/protocol/Answer.h"
#include "host/protocol/ProtocolFailure.h"
#include "host/protocol/RequestDecoder.h"
#include "host/session/PlatformObject.h"
#include "lib/json/JsonReader.h"

#include <type_traits>

namespace pellarin {

Session::Session(ClipStore& store, const Clock& clock, LogSink& log, const HostLimits& limits,
                 PlatformDescription platform)
    : store_(store), clock_(clock), log_(log), limits_(limits), platform_(std::move(platform)) {}

std::vector<std::string> Session::handleFrame(FrameEvent event) {
    switch (event.kind) {
    case FrameEventKind::Message:
        return {handleMessage(std::move(event.payload))};
    case FrameEventKind::Empty:
        return {errorAnswer(ErrorCode::BadRequest, {}, {})};
    case FrameEventKind::Oversize:
    case FrameEventKind::Corrupt: // the message loop ends the stream before a Corrupt gets here
        return {errorAnswer(ErrorCode::TooLarge, {}, {})};
    }
    return {errorAnswer(ErrorCode::BadRequest, {}, {})};
}

std::string Session::handleMessage(std::string payload) {
    // A PREPARE's Base64 text keeps the frame's own buffer: the frame is never held twice.
    std::optional<JsonValue> document = parseOwnedJson(std::move(payload));
    if (!document) {
        return errorAnswer(ErrorCode::BadRequest, {}, {});
    }
    std::optional<Request> request;
    try {
        // Decoding moves the clip's text out of the document but leaves the identity fields in
        // place, so the handler below can still read the request id and session from it.
        request = decodeRequest(*document);
    } catch (const ProtocolFailure& failure) {
        SalvagedIdentity identity = salvageIdentity(*document);
        return errorAnswer(failure.code(), identity.requestId, identity.session);
    }
    // The request now owns what it needs, so the parsed document is freed before the possibly long
    // run.
    document.reset();

    const SessionRef requested = request->session();
    // Only the first HELLO binds. A later HELLO for the same session passes the checks below and
    // is answered again; one for another session is stale.
    if (std::holds_alternative<HelloRequest>(request->payload) && !bound_) {
        bound_ = requested;
    }
    if (!bound_) {
        return errorAnswer(ErrorCode::NotReady, request->requestId, requested);
    }
    // Both id and epoch must match: bound to epoch 1, a request with the same id and epoch 2 is
    // refused.
    if (requested != *bound_) {
        return errorAnswer(ErrorCode::Stale, request->requestId, requested);
    }
    // Ids are remembered only after the session checks, so a request refused as not ready or stale
    // does not use up its id. One that fails later, such as a rate-limited PREPARE, does.
    if (!registerRequestId(request->requestId)) {
        return errorAnswer(ErrorCode::DuplicateRequest, request->requestId, requested);
    }
    return run(*request, request->payload);
}

// The payload comes in separately as non-const because a PREPARE's clip is moved out of it; the
// request id stays readable through the const request.
std::string Session::run(const Request& request, RequestPayload& payload) {
    const std::string& requestId = request.requestId;
    return std::visit(
        [&](auto& kind) -> std::string {
            using Kind = std::decay_t<decltype(kind)>;
            if constexpr (std::is_same_v<Kind, HelloRequest>) {
                log_.line("hello");
                return respond(
                    "HELLO_OK", requestId,
                    JsonValue::object(
                        {{"helperVersion", std::string(helperVersion)},
                         {"platform", platformObject(platform_)},
                         {"capabilities", JsonValue::array({std::string(handoffCapability)})}}));
            } else if constexpr (std::is_same_v<Kind, PrepareRequest>) {
                return prepare(requestId, std::move(kind));
            } else if constexpr (std::is_same_v<Kind, ArmRequest>) {
                // Arming is not offered; the request was still checked in full and remembered.
                return errorAnswer(ErrorCode::BadRequest, requestId, {});
            } else if constexpr (std::is_same_v<Kind, CancelRequest>) {
                return respond("CANCELLED", requestId,
                               JsonValue::object({{"token", kind.token}, {"wasActive", false}}));
            } else if constexpr (std::is_same_v<Kind, ReleaseRequest>) {
                // An id this connection does not hold is ignored, and the answer is still
                // RELEASED, so repeating a release under a new request id is harmless.
                release(kind.preparedId);
                return respond("RELEASED", requestId,
                               JsonValue::object({{"preparedId", kind.preparedId}}));
            } else {
                const CacheUsage usage = store_.usage();
                return respond(
                    "STATUS", requestId,
                    JsonValue::object(
                        {{"helperVersion", std::string(helperVersion)},
                         {"armed", false},
                         {"preparations", static_cast<double>(preparations_.size())},
                         {"cache",
                          JsonValue::object({{"entries", static_cast<double>(usage.entries)},
                                             {"bytes", static_cast<double>(usage.bytes)}})}}));
            }
        },
        payload);
}

// The deque keeps arrival order for eviction and the set answers lookups; both must always hold
// the same ids. With a limit of 2, after a, b and c the id a is forgotten and would be accepted
// again.
bool Session::registerRequestId(const std::string& requestId) {
    if (recentIdSet_.contains(requestId)) {
        return false;
    }
    recentIds_.push_back(requestId);
    recentIdSet_.insert(requestId);
    if (recentIds_.size() > limits_.recentRequestIdCount) {
        // The set entry goes first, because front() is needed as the key and is gone after
        // pop_front.
        recentIdSet_.erase(recentIds_.front());
        recentIds_.pop_front();
    }
    return true;
}

// A sliding window over admitted PREPAREs, limited by count and by declared bytes. Refused ones
// are not recorded, so they do not lengthen the wait.
bool Session::admitPrepare(std::uint64_t byteLength) {
    const double now = clock_.monotonicSeconds();
    // Records are in time order, so expiry can stop at the first recent one. With a 10 second
    // window, an admission at 5 expires at exactly 15.
    while (!admissions_.empty() && admissions_.front().time <= now - limits_.rateWindowSeconds) {
        admissions_.pop_front();
    }
    std::uint64_t sum = 0;
    for (const AdmissionRecord& record : admissions_) {
        sum += record.bytes;
    }
    // The byte limit is inclusive: with a limit of 100 and 60 already admitted, 40 more pass and
    // 41 do not.
    if (admissions_.size() >= static_cast<std::size_t>(limits_.rateWindowPrepares) ||
        sum + byteLength > limits_.rateWindowBytes) {
        return false;
    }
    admissions_.push_back({now, byteLength});
    return true;
}

void Session::release(const std::string& preparedId) {
    const auto found = preparations_.find(preparedId);
    if (found == preparations_.end()) {
        return;
    }
    // The store is called only for ids found in the map, so one connection cannot release a clip
    // it does not hold.
    store_.releaseClip(preparedId);
    preparations_.erase(found);
}

void Session::releaseAll() {
    for (const auto& [preparedId, preparation] : preparations_) {
        store_.releaseClip(preparedId);
    }
    // Clearing the map makes a second call do nothing.
    preparations_.clear();
}

const SessionRef& Session::answerSession() const {
    return bound_ ? *bound_ : defaultSessionRef;
}

std::string Session::respond(std::string_view type, std::string_view requestId,
                             JsonValue body) const {
    return serializeAnswer(buildEnvelope(std::move(body), type, answerSession(), requestId),
                           limits_.maxResponseBytes);
}

std::string Session::errorAnswer(ErrorCode code, std::optional<std::string_view> requestId,
                                 std::optional<SessionRef> requestSession) const {
    // Internal failures are logged here for every caller, so a failed cache write yields two
    // lines: its own and this one.
    if (code == ErrorCode::Internal) {
        log_.line("internal-error");
    }
    // Once bound, every ERROR shows the bound session, also a STALE one.
    const SessionRef& session =
        bound_ ? *bound_ : (requestSession ? *requestSession : defaultSessionRef);
    return errorAnswerText(code, requestId, session, limits_.maxResponseBytes);
}

} // namespace pellarin
