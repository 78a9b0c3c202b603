#include "host/protocol/RequestDecoder.h"

#include "host/HostLimits.h"
#include "host/protocol/Base64.h"
#include "host/protocol/Identifier.h"
#include "host/protocol/ProtocolFailure.h"
#include "lib/text/Hex.h"
#include "lib/text/Utf.h"

#include <algorithm>
#include <cmath>
#include <string_view>

namespace pellarin {
namespace {

constexpr double maxWholeNumber = 9007199254740991.0; // 2^53 - 1
constexpr std::int64_t maxEpoch = 2147483647;
constexpr std::int64_t maxSafeInteger = 9007199254740991;

const HostLimits limits{};

[[noreturn]] void refuse(std::string_view name, std::string_view suffix,
                         ErrorCode code = ErrorCode::BadRequest) {
    std::string text(name);
    text += suffix;
    throw ProtocolFailure(code, text);
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Two or three components of one to three digits, separated by full stops.
bool isDottedVersion(std::string_view text) {
    int components = 0;
    for (;;) {
        const std::size_t digits = static_cast<std::size_t>(
            std::find_if_not(text.begin(), text.end(), isDigit) - text.begin());
        if (digits < 1 || digits > 3) {
            return false;
        }
        ++components;
        text.remove_prefix(digits);
        if (text.empty()) {
            return components >= 2;
        }
        if (text.front() != '.' || components == 3) {
            return false;
        }
        text.remove_prefix(1);
    }
}

bool isDottedVersionField(std::string_view text) {
    return utf16Length(text) <= 16 && isDottedVersion(text);
}

template <typename Pattern>
const std::string& stringField(const JsonValue& object, std::string_view name, Pattern pattern) {
    const JsonValue* value = object.find(name);
    if (value == nullptr || value->kind != JsonKind::String || !pattern(value->text)) {
        refuse(name, " is missing or malformed");
    }
    return value->text;
}

std::int64_t numberField(const JsonValue& object, std::string_view name, std::int64_t minimum,
                         std::int64_t maximum) {
    const JsonValue* value = object.find(name);
    if (value == nullptr || value->kind != JsonKind::Number) {
        refuse(name, " must be a number");
    }
    const double number = value->number;
    if (!std::isfinite(number) || number != std::floor(number) ||
        std::fabs(number) > maxWholeNumber) {
        refuse(name, " must be a whole number");
    }
    const auto integer = static_cast<std::int64_t>(number);
    if (integer < minimum || integer > maximum) {
        refuse(name, " is out of range");
    }
    return integer;
}

const std::string& identifierField(const JsonValue& object, std::string_view name,
                                   std::size_t minimum, std::size_t maximum) {
    return stringField(object, name,
                       [&](std::string_view text) { return isIdentifier(text, minimum, maximum); });
}

const std::string& requestIdField(const JsonValue& document) {
    return stringField(document, "requestId", isRequestId);
}

const std::string& sha256Field(const JsonValue& document) {
    return stringField(document, "sha256",
                       [](std::string_view text) { return isLowerHex(text, 64); });
}

const std::string& preparedIdField(const JsonValue& document) {
    return stringField(document, "preparedId",
                       [](std::string_view text) { return isLowerHex(text, 32); });
}

// Judging the alphabet and decoding are one pass over the text, written over its own storage: a
// refused text is refused here, as the check alone would. The decoded length is compared later,
// after the session's checks.
bool decodesAsBase64OfLength(std::string& text, std::int64_t byteLength) {
    const auto expected = static_cast<std::uint64_t>((byteLength + 2) / 3 * 4);
    return text.size() == expected && decodeBase64InPlace(text);
}

bool isTrimmedSpace(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000 || c == 0xFEFF;
}

bool isBlank(std::string_view name) {
    const std::u32string codePoints = decodeUtf8(name);
    return std::all_of(codePoints.begin(), codePoints.end(), isTrimmedSpace);
}

// The last member of that name, as find sees it, but writable so its text can be moved out.
JsonValue* findLast(JsonValue& object, std::string_view name) {
    for (auto it = object.members.rbegin(); it != object.members.rend(); ++it) {
        if (it->key == name) {
            return &it->value;
        }
    }
    return nullptr;
}

PrepareRequest decodePrepare(JsonValue& document) {
    PrepareRequest prepare;
    prepare.clipId = identifierField(document, "clipId", 1, 64);
    prepare.generation = numberField(document, "generation", 1, maxSafeInteger);
    prepare.sha256 = sha256Field(document);
    prepare.byteLength = numberField(document, "byteLength", 1, maxSafeInteger);
    if (static_cast<std::uint64_t>(prepare.byteLength) > limits.maxClipBytes) {
        throw ProtocolFailure(ErrorCode::TooLarge, "the clip is over the limit");
    }
    JsonValue* base64 = findLast(document, "midiBase64");
    if (base64 == nullptr || base64->kind != JsonKind::String ||
        !decodesAsBase64OfLength(base64->text, prepare.byteLength)) {
        throw ProtocolFailure(ErrorCode::BadRequest,
                              "midiBase64 must be base64 of exactly byteLength bytes");
    }
    prepare.suggestedName = stringField(document, "suggestedName", [](std::string_view text) {
        return utf16Length(text) <= limits.maxSuggestedNameLength;
    });
    if (isBlank(prepare.suggestedName)) {
        throw ProtocolFailure(ErrorCode::BadRequest, "suggestedName is empty");
    }
    // Moved last, so that a document refused for its name still holds everything salvaged.
    prepare.clip = std::move(base64->text);
    return prepare;
}

ArmRequest decodeArm(const JsonValue& document) {
    ArmRequest arm;
    arm.preparedId = preparedIdField(document);
    arm.clipId = identifierField(document, "clipId", 1, 64);
    arm.generation = numberField(document, "generation", 1, maxSafeInteger);
    arm.sha256 = sha256Field(document);
    return arm;
}

RequestPayload decodePayload(JsonValue& document, std::string_view type) {
    if (type == "PREPARE") {
        return decodePrepare(document);
    }
    if (type == "ARM") {
        return decodeArm(document);
    }
    if (type == "CANCEL") {
        return CancelRequest{identifierField(document, "token", 22, 43)};
    }
    if (type == "RELEASE") {
        return ReleaseRequest{preparedIdField(document)};
    }
    if (type == "STATUS") {
        return StatusRequest{};
    }
    throw ProtocolFailure(ErrorCode::BadRequest, "unknown request type");
}

} // namespace

SessionRef decodeSession(const JsonValue& document) {
    const JsonValue* session = document.find("session");
    if (session == nullptr || session->kind != JsonKind::Object) {
        refuse("session", " must be an object");
    }
    SessionRef ref;
    ref.id = identifierField(*session, "id", 16, 64);
    ref.epoch = numberField(*session, "epoch", 1, maxEpoch);
    return ref;
}

Request decodeRequest(JsonValue& document) {
    if (document.kind != JsonKind::Object) {
        refuse("the request", " must be an object");
    }
    Request request;
    request.protocolVersion = stringField(document, "protocolVersion", isDottedVersionField);
    if (request.protocolVersion.substr(0, request.protocolVersion.find('.')) != "1") {
        throw ProtocolFailure(ErrorCode::UnsupportedVersion, "another major version");
    }
    SessionRef session = decodeSession(document);
    request.sessionId = std::move(session.id);
    request.epoch = session.epoch;
    const JsonValue* typeValue = document.find("type");
    const std::string_view type = typeValue != nullptr && typeValue->kind == JsonKind::String
                                      ? std::string_view(typeValue->text)
                                      : std::string_view();
    request.requestId = requestIdField(document);
    if (type == "HELLO") {
        request.payload =
            HelloRequest{stringField(document, "extensionVersion", isDottedVersionField)};
        return request;
    }
    request.payload = decodePayload(document, type);
    return request;
}

} // namespace pellarin
