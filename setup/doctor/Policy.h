// The browser policies that decide whether a native messaging host may start at all, converted
// from the registry as components/policy/core/common/registry_dict.cc converts them.
#pragma once

#include "setup/doctor/RegistryValue.h"

#include <optional>
#include <string>
#include <vector>

namespace setup::doctor {

struct NamedValue {
    std::wstring name;
    RegistryValue value;
};

// A list policy as stored: a subkey of numbered values, or one value holding a JSON list.
struct StoredList {
    std::optional<std::vector<NamedValue>> subkey;
    std::optional<RegistryValue> value;
};

// One hive's values under a browser's policy key (Recommended is not read: it has no effect).
struct PolicyValues {
    std::optional<RegistryValue> userLevelHosts; // NativeMessagingUserLevelHosts
    StoredList blocklist;                        // NativeMessagingBlocklist
    StoredList allowlist;                        // NativeMessagingAllowlist
};

struct PolicyFindings {
    bool userLevelHosts = true; // false: the browser reads HKLM only
    bool blocklisted = false;   // the blocklist names the host or "*"
    bool allowlisted = false;   // the allowlist names the host (a "*" there counts for nothing)
    bool blocked() const { return blocklisted && !allowlisted; }
};

// A boolean: a REG_DWORD, or a string that holds a whole integer (base::StringToInt); anything
// else leaves the policy unset.
std::optional<bool> policyBoolean(const RegistryValue& value);

// A list of strings: the subkey's string values whose names are integers (the default value
// and other names do not count), else a string value holding a JSON list; none when neither.
std::optional<std::vector<std::wstring>> policyList(const StoredList& stored);

// Per policy the machine's value wins over the user's; the browser then checks the blocklist
// and, only for a blocked host, the allowlist.
PolicyFindings decidePolicy(const PolicyValues& machine, const PolicyValues& user,
                            const std::wstring& hostName);

} // namespace setup::doctor
