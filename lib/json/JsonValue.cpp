#include "lib/json/JsonValue.h"

namespace pellarin {

JsonValue JsonValue::array(std::vector<JsonValue> elements) {
    JsonValue value;
    value.kind = JsonKind::Array;
    value.elements = std::move(elements);
    return value;
}

JsonValue JsonValue::object(std::vector<JsonMember> members) {
    JsonValue value;
    value.kind = JsonKind::Object;
    value.members = std::move(members);
    return value;
}

const JsonValue* JsonValue::find(std::string_view key) const {
    if (kind != JsonKind::Object) {
        return nullptr;
    }
    for (auto it = members.rbegin(); it != members.rend(); ++it) {
        if (it->key == key) {
            return &it->value;
        }
    }
    return nullptr;
}

JsonValue& JsonValue::set(std::string key, JsonValue value) {
    for (auto& member : members) {
        if (member.key == key) {
            member.value = std::move(value);
            return member.value;
        }
    }
    members.push_back({std::move(key), std::move(value)});
    return members.back().value;
}

} // namespace pellarin
