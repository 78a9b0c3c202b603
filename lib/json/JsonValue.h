// The one JSON value type of both programs: requests, answers, records and manifests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace pellarin {

enum class JsonKind : std::uint32_t { Null, Bool, Number, String, Array, Object };

struct JsonMember;

// A plain record with one slot per kind; only the slot of its kind is meaningful. Objects keep
// their members in insertion order and may repeat a key: lookups and the writer take the last.
struct JsonValue {
    JsonKind kind = JsonKind::Null;
    bool boolean = false;
    double number = 0.0;
    std::string text;
    std::vector<JsonValue> elements;
    std::vector<JsonMember> members;

    JsonValue() = default;
    JsonValue(bool value);
    JsonValue(double value);
    JsonValue(std::string value);
    JsonValue(const char* value);
    // Integer quantities are converted by the caller, so that no count silently becomes a bool.
    template <typename T>
    requires std::is_integral_v<T> &&(!std::is_same_v<T, bool>)JsonValue(T) = delete;

    static JsonValue array(std::vector<JsonValue> elements);
    static JsonValue object(std::vector<JsonMember> members);

    // The value of the last member with this key, or nullptr (also for a value that is no object).
    const JsonValue* find(std::string_view key) const;
    // Replaces the first member with this key in place, or appends one.
    JsonValue& set(std::string key, JsonValue value);
};

struct JsonMember {
    std::string key;
    JsonValue value;
};

// Defined here, where JsonMember is complete.
inline JsonValue::JsonValue(bool value) : kind(JsonKind::Bool), boolean(value) {}
inline JsonValue::JsonValue(double value) : kind(JsonKind::Number), number(value) {}
inline JsonValue::JsonValue(std::string value) : kind(JsonKind::String), text(std::move(value)) {}
inline JsonValue::JsonValue(const char* value) : JsonValue(std::string(value)) {}

} // namespace pellarin
