// A registry value as it is stored, and the string a browser makes of it: the NativeMessagingHosts
// default value goes through base::win::RegKey::ReadValue (base/win/registry.cc), whose buffer
// holds 1024 units with the terminating NUL.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace setup::doctor {

enum class RegistryType { String, ExpandString, Dword, Other };

struct RegistryValue {
    RegistryType type = RegistryType::String;
    std::wstring text;        // String and ExpandString: the data up to its first NUL
    std::uint32_t number = 0; // Dword
    std::size_t bytes = 0;    // the data's size as stored
};

inline constexpr std::size_t browserStringUnits = 1024;

using EnvironmentExpander = std::function<std::optional<std::wstring>(const std::wstring&)>;

// REG_SZ as it is, REG_EXPAND_SZ expanded; none for another type or a value (before or after
// expansion) that does not fit the browser's buffer, and the browser goes on to the next key.
std::optional<std::wstring> browserString(const RegistryValue& value,
                                          const EnvironmentExpander& expand);

} // namespace setup::doctor
