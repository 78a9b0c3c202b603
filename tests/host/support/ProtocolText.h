// Request texts as the extension sends them, and small helpers to read answers, for the host's
// session and messaging tests.
#pragma once

#include "lib/Bytes.h"
#include "lib/json/JsonReader.h"
#include "lib/json/JsonValue.h"
#include "lib/json/JsonWriter.h"

#include <cstdint>
#include <optional>
#include <string>

namespace pellarin::testing {

inline const std::string testSessionId = "session-0123456789abcdef";

inline std::string encodeBase64(ByteView bytes) {
    static constexpr char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < 3; ++k) {
            v = (v << 8) | (k < n ? bytes[i + k] : 0u);
        }
        for (std::size_t k = 0; k < 4; ++k) {
            out += k <= n ? alphabet[(v >> (18 - 6 * k)) & 0x3F] : '=';
        }
    }
    return out;
}

// The 26-byte Standard MIDI File: format 0, one track, division 96, an empty track.
inline Bytes minimalMidi(std::uint8_t division = 96) {
    return {'M',      'T', 'h', 'd', 0,   0, 0, 6, 0, 0,    0,    1,    0,
            division, 'M', 'T', 'r', 'k', 0, 0, 0, 4, 0x00, 0xFF, 0x2F, 0x00};
}

inline JsonValue request(const std::string& type, const std::string& requestId,
                         std::int64_t epoch = 1, const std::string& sessionId = testSessionId) {
    return JsonValue::object(
        {{"type", type},
         {"requestId", requestId},
         {"protocolVersion", "1.1"},
         {"session",
          JsonValue::object({{"id", sessionId}, {"epoch", static_cast<double>(epoch)}})}});
}

inline std::string hello(const std::string& requestId, std::int64_t epoch = 1) {
    JsonValue value = request("HELLO", requestId, epoch);
    value.set("extensionVersion", "0.1.0");
    return serializeJson(value);
}

inline std::string simple(const std::string& type, const std::string& requestId,
                          std::int64_t epoch = 1) {
    return serializeJson(request(type, requestId, epoch));
}

struct Clip {
    Bytes bytes = minimalMidi();
    std::string clipId = "clip-1";
    std::int64_t generation = 1;
    std::string name = "Verse 1";
    std::optional<std::string> sha256;      // default: the right digest
    std::optional<std::int64_t> byteLength; // default: the real length
    std::optional<std::string> base64;      // default: the right text
};

// digest: the clip's SHA-256, computed by the caller (the portable tests have no BCrypt).
inline std::string prepare(const std::string& requestId, const Clip& clip,
                           const std::string& digest) {
    JsonValue value = request("PREPARE", requestId);
    value.set("clipId", clip.clipId);
    value.set("generation", static_cast<double>(clip.generation));
    value.set("sha256", clip.sha256.value_or(digest));
    value.set("byteLength", static_cast<double>(clip.byteLength.value_or(
                                static_cast<std::int64_t>(clip.bytes.size()))));
    value.set("midiBase64", clip.base64.value_or(encodeBase64(clip.bytes)));
    value.set("suggestedName", clip.name);
    return serializeJson(value);
}

inline JsonValue parsed(const std::string& answer) {
    std::optional<JsonValue> value = parseJson(answer);
    return value ? std::move(*value) : JsonValue("<not JSON: " + answer + ">");
}

inline std::string text(const JsonValue& answer, const char* key) {
    const JsonValue* value = answer.find(key);
    return value != nullptr && value->kind == JsonKind::String ? value->text : "<missing>";
}

inline double number(const JsonValue& answer, const char* key) {
    const JsonValue* value = answer.find(key);
    return value != nullptr && value->kind == JsonKind::Number ? value->number : -1.0;
}

// "HELLO_OK", "PREPARED", ... or the ERROR's code.
inline std::string outcome(const std::string& answer) {
    const JsonValue value = parsed(answer);
    const std::string type = text(value, "type");
    return type == "ERROR" ? text(value, "code") : type;
}

} // namespace pellarin::testing
