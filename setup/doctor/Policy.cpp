#include "setup/doctor/Policy.h"

#include "lib/system/WideText.h"
#include "setup/doctor/ChromiumJson.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace setup::doctor {
namespace {

// base::StringToInt: an optional sign, then only digits, within an int.
std::optional<std::int32_t> wholeInteger(std::wstring_view text) {
    const bool negative = text.starts_with(L'-');
    if (negative || text.starts_with(L'+')) {
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    std::int64_t magnitude = 0;
    for (const wchar_t c : text) {
        if (c < L'0' || c > L'9') {
            return std::nullopt;
        }
        magnitude = magnitude * 10 + (c - L'0');
        if (magnitude > std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1) {
            return std::nullopt;
        }
    }
    const std::int64_t value = negative ? -magnitude : magnitude;
    if (value > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(value);
}

bool isString(const RegistryValue& value) {
    return value.type == RegistryType::String || value.type == RegistryType::ExpandString;
}

std::optional<std::vector<std::wstring>> jsonList(const RegistryValue& value) {
    if (!isString(value)) {
        return std::nullopt;
    }
    const std::optional<pellarin::JsonValue> parsed =
        readChromiumJson(pellarin::toUtf8(value.text), policyJsonOptions);
    if (!parsed || parsed->kind != pellarin::JsonKind::Array) {
        return std::nullopt;
    }
    std::vector<std::wstring> items;
    for (const pellarin::JsonValue& element : parsed->elements) {
        if (element.kind == pellarin::JsonKind::String) {
            items.push_back(pellarin::toUtf16(element.text));
        }
    }
    return items;
}

template <typename T> std::optional<T> effective(std::optional<T> machine, std::optional<T> user) {
    return machine ? std::move(machine) : std::move(user);
}

bool holds(const std::optional<std::vector<std::wstring>>& list, const std::wstring& name) {
    return list && std::find(list->begin(), list->end(), name) != list->end();
}

} // namespace

std::optional<bool> policyBoolean(const RegistryValue& value) {
    if (value.type == RegistryType::Dword) {
        return value.number != 0;
    }
    if (!isString(value)) {
        return std::nullopt;
    }
    const std::optional<std::int32_t> number = wholeInteger(value.text);
    if (!number) {
        return std::nullopt;
    }
    return *number != 0;
}

std::optional<std::vector<std::wstring>> policyList(const StoredList& stored) {
    if (!stored.subkey) {
        return stored.value ? jsonList(*stored.value) : std::nullopt;
    }
    std::vector<std::wstring> items;
    for (const NamedValue& entry : *stored.subkey) {
        if (wholeInteger(entry.name) && isString(entry.value)) {
            items.push_back(entry.value.text);
        }
    }
    return items;
}

PolicyFindings decidePolicy(const PolicyValues& machine, const PolicyValues& user,
                            const std::wstring& hostName) {
    const auto boolean = [](const PolicyValues& values) {
        return values.userLevelHosts ? policyBoolean(*values.userLevelHosts) : std::nullopt;
    };
    const std::optional<bool> userLevel = effective(boolean(machine), boolean(user));
    const std::optional<std::vector<std::wstring>> blocklist =
        effective(policyList(machine.blocklist), policyList(user.blocklist));
    const std::optional<std::vector<std::wstring>> allowlist =
        effective(policyList(machine.allowlist), policyList(user.allowlist));
    PolicyFindings findings;
    findings.userLevelHosts = userLevel.value_or(true);
    findings.blocklisted = holds(blocklist, hostName) || holds(blocklist, L"*");
    findings.allowlisted = holds(allowlist, hostName);
    return findings;
}

} // namespace setup::doctor
