// The envelope every answer carries, the cap on an answer's size, and what can be saved of a
// refused request's identity for its ERROR answer.
#pragma once

#include "host/protocol/ErrorCode.h"
#include "host/protocol/SessionRef.h"
#include "lib/json/JsonValue.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pellarin {

inline constexpr std::string_view unparsedRequestId = "unparsed";

// The body with "type", "protocolVersion" ("1.1"), "session" and "requestId" set, in that order.
JsonValue buildEnvelope(JsonValue body, std::string_view type, const SessionRef& session,
                        std::string_view requestId);

// The answer's text, or, when it is longer than limit bytes, the text of an INTERNAL ERROR that
// keeps the answer's session and requestId.
std::string serializeAnswer(const JsonValue& answer, std::uint64_t limit);

struct SalvagedIdentity {
    std::optional<std::string> requestId;
    std::optional<SessionRef> session;
};

// What a refused request's document still tells about its requestId and session (each judged on
// its own).
SalvagedIdentity salvageIdentity(const JsonValue& document);

// The text of an ERROR answer with this code, requestId (or "unparsed") and session. Choosing the
// session and logging "internal-error" are the session's part.
std::string errorAnswerText(ErrorCode code, std::optional<std::string_view> requestId,
                            const SessionRef& session, std::uint64_t limit);

} // namespace pellarin
