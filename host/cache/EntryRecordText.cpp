#include "host/cache/EntryRecordText.h"

#include "lib/json/JsonReader.h"
#include "lib/json/JsonValue.h"
#include "lib/json/JsonWriter.h"

#include <array>
#include <cmath>
#include <limits>

namespace pellarin {
namespace {

constexpr std::array<std::string_view, 3> stateNames = {"prepared", "armed", "published"};

std::optional<EntryState> stateNamed(std::string_view name) {
    for (std::size_t index = 0; index < stateNames.size(); ++index) {
        if (stateNames[index] == name) {
            return static_cast<EntryState>(index);
        }
    }
    return std::nullopt;
}

// Truncates toward zero; values beyond the type's range stop at its ends.
template <typename Integer> Integer truncated(double value) {
    constexpr double low = static_cast<double>(std::numeric_limits<Integer>::min());
    constexpr double high = static_cast<double>(std::numeric_limits<Integer>::max());
    if (value <= low) {
        return std::numeric_limits<Integer>::min();
    }
    if (value >= high) {
        return std::numeric_limits<Integer>::max();
    }
    return static_cast<Integer>(std::trunc(value));
}

const JsonValue* member(const JsonValue& object, std::string_view key, JsonKind kind) {
    const JsonValue* value = object.find(key);
    return value != nullptr && value->kind == kind ? value : nullptr;
}

} // namespace

std::string encodeEntryRecord(const EntryRecord& record) {
    JsonValue object = JsonValue::object({});
    object.set("version", static_cast<double>(record.version));
    object.set("preparedId", record.preparedId);
    object.set("state", std::string(stateNames.at(static_cast<std::size_t>(record.state))));
    object.set("fileName", record.fileName);
    object.set("byteLength", static_cast<double>(record.byteLength));
    object.set("sha256", record.sha256);
    object.set("createdAt", record.createdAt);
    object.set("touchedAt", record.touchedAt);
    if (record.retainUntil) {
        object.set("retainUntil", *record.retainUntil);
    }
    if (record.clip) {
        object.set("clipId", record.clip->clipId);
        object.set("generation", static_cast<double>(record.clip->generation));
    }
    return serializeJson(object);
}

std::optional<EntryRecord> parseEntryRecord(std::string_view text) {
    const std::optional<JsonValue> document = parseJson(text);
    if (!document || document->kind != JsonKind::Object) {
        return std::nullopt;
    }
    const JsonValue* preparedId = member(*document, "preparedId", JsonKind::String);
    const JsonValue* state = member(*document, "state", JsonKind::String);
    const JsonValue* fileName = member(*document, "fileName", JsonKind::String);
    const JsonValue* sha256 = member(*document, "sha256", JsonKind::String);
    const JsonValue* byteLength = member(*document, "byteLength", JsonKind::Number);
    const JsonValue* createdAt = member(*document, "createdAt", JsonKind::Number);
    const JsonValue* touchedAt = member(*document, "touchedAt", JsonKind::Number);
    if (!preparedId || !state || !fileName || !sha256 || !byteLength || !createdAt || !touchedAt) {
        return std::nullopt;
    }
    const std::optional<EntryState> knownState = stateNamed(state->text);
    if (!knownState) {
        return std::nullopt;
    }
    EntryRecord record;
    const JsonValue* version = member(*document, "version", JsonKind::Number);
    record.version = version ? truncated<std::int32_t>(version->number) : 1;
    record.preparedId = preparedId->text;
    record.state = *knownState;
    record.fileName = fileName->text;
    record.byteLength = truncated<std::int64_t>(byteLength->number);
    record.sha256 = sha256->text;
    record.createdAt = createdAt->number;
    record.touchedAt = touchedAt->number;
    if (const JsonValue* retainUntil = member(*document, "retainUntil", JsonKind::Number)) {
        record.retainUntil = retainUntil->number;
    }
    const JsonValue* clipId = member(*document, "clipId", JsonKind::String);
    const JsonValue* generation = member(*document, "generation", JsonKind::Number);
    if (clipId && generation) {
        record.clip = ClipGeneration{clipId->text, truncated<std::int64_t>(generation->number)};
    }
    return record;
}

} // namespace pellarin
