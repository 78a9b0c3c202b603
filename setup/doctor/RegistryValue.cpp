#include "setup/doctor/RegistryValue.h"

namespace setup::doctor {

std::optional<std::wstring> browserString(const RegistryValue& value,
                                          const EnvironmentExpander& expand) {
    if (value.bytes > browserStringUnits * sizeof(wchar_t)) {
        return std::nullopt; // RegQueryValueEx answers ERROR_MORE_DATA
    }
    if (value.type == RegistryType::String) {
        return value.text;
    }
    if (value.type != RegistryType::ExpandString) {
        return std::nullopt;
    }
    std::optional<std::wstring> expanded = expand(value.text);
    if (!expanded || expanded->size() + 1 > browserStringUnits) {
        return std::nullopt;
    }
    return expanded;
}

} // namespace setup::doctor
