#include "host/protocol/Answer.h"

#include "host/HostConstants.h"
#include "host/protocol/Identifier.h"
#include "host/protocol/ProtocolFailure.h"
#include "host/protocol/RequestDecoder.h"
#include "lib/json/JsonWriter.h"

#include <cmath>
#include <utility>
#include <vector>

namespace pellarin {
namespace {

// The session an answer already shows, for its INTERNAL replacement.
SessionRef sessionOfAnswer(const JsonValue& answer) {
    const JsonValue* session = answer.find("session");
    const JsonValue* id = session == nullptr ? nullptr : session->find("id");
    const JsonValue* epoch = session == nullptr ? nullptr : session->find("epoch");
    if (id == nullptr || id->kind != JsonKind::String || epoch == nullptr ||
        epoch->kind != JsonKind::Number) {
        return defaultSessionRef;
    }
    const double whole = std::trunc(epoch->number);
    // Beyond this the cast would be undefined; our own answers never carry such an epoch.
    if (!(std::fabs(whole) < 9223372036854775808.0)) {
        return defaultSessionRef;
    }
    return {id->text, static_cast<std::int64_t>(whole)};
}

} // namespace

JsonValue buildEnvelope(JsonValue body, std::string_view type, const SessionRef& session,
                        std::string_view requestId) {
    constexpr std::size_t envelopeMembers = 4;
    body.members.reserve(body.members.size() + envelopeMembers);
    body.set("type", std::string(type));
    body.set("protocolVersion", std::string(protocolVersion));
    // Moved in: a list of members would be copied, identifier and all, once more.
    std::vector<JsonMember> sessionMembers;
    sessionMembers.reserve(2);
    sessionMembers.push_back({"id", session.id});
    sessionMembers.push_back({"epoch", static_cast<double>(session.epoch)});
    body.set("session", JsonValue::object(std::move(sessionMembers)));
    body.set("requestId", std::string(requestId));
    return body;
}

std::string serializeAnswer(const JsonValue& answer, std::uint64_t limit) {
    std::string text = serializeJson(answer);
    if (text.size() <= limit) {
        return text;
    }
    const JsonValue* requestId = answer.find("requestId");
    const std::string_view id = requestId != nullptr && requestId->kind == JsonKind::String
                                    ? std::string_view(requestId->text)
                                    : unparsedRequestId;
    JsonValue body = JsonValue::object({{"code", std::string(wireName(ErrorCode::Internal))}});
    return serializeJson(buildEnvelope(std::move(body), "ERROR", sessionOfAnswer(answer), id));
}

SalvagedIdentity salvageIdentity(const JsonValue& document) {
    SalvagedIdentity identity;
    if (document.kind != JsonKind::Object) {
        return identity;
    }
    const JsonValue* requestId = document.find("requestId");
    if (requestId != nullptr && requestId->kind == JsonKind::String &&
        isRequestId(requestId->text)) {
        identity.requestId = requestId->text;
    }
    try {
        identity.session = decodeSession(document);
    } catch (const ProtocolFailure&) {
        // An unreadable session is answered with the default one.
    }
    return identity;
}

std::string errorAnswerText(ErrorCode code, std::optional<std::string_view> requestId,
                            const SessionRef& session, std::uint64_t limit) {
    JsonValue body = JsonValue::object({{"code", std::string(wireName(code))}});
    return serializeAnswer(
        buildEnvelope(std::move(body), "ERROR", session, requestId.value_or(unparsedRequestId)),
        limit);
}

} // namespace pellarin
