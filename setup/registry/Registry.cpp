#include "setup/registry/Registry.h"

#include "lib/files/MutationFaults.h"
#include "lib/system/UniqueResource.h"
#include "lib/system/WindowsCompat.h"
#include "setup/ui/Localization.h"

namespace setup {
namespace {

constexpr DWORD largestValueBytes = 65536;

bool isNotFound(LSTATUS status) {
    return status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND;
}

using pellarin::files::Mutation;

// The change's result, unless the test seam fails it first.
template <typename Change> LSTATUS change(Mutation mutation, Change call) {
    const LSTATUS fault = static_cast<LSTATUS>(pellarin::files::injectedFault(mutation));
    return fault != 0 ? fault : call();
}

void deleteValue(const std::wstring& key, const std::wstring& valueName) {
    const LSTATUS status = change(Mutation::DeleteValue, [&] {
        return RegDeleteKeyValueW(HKEY_CURRENT_USER, key.c_str(), valueName.c_str());
    });
    require(status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND, texts::updateFailure);
}

void deleteEmptyKey(const std::wstring& key) {
    if (!isUserKeyEmpty(key)) {
        return;
    }
    const LSTATUS status =
        change(Mutation::DeleteKey, [&] { return RegDeleteKeyW(HKEY_CURRENT_USER, key.c_str()); });
    require(status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND, texts::updateFailure);
}

void setValue(const std::wstring& key, const std::wstring& valueName, const std::wstring& text) {
    pellarin::files::UniqueKey opened;
    const LSTATUS created = change(Mutation::CreateKey, [&] {
        return RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                               KEY_SET_VALUE, nullptr, opened.put(), nullptr);
    });
    require(created == ERROR_SUCCESS, texts::updateFailure);
    const DWORD bytes = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));
    const LSTATUS written = change(Mutation::SetValue, [&] {
        return RegSetValueExW(opened.get(), valueName.c_str(), 0, REG_SZ,
                              reinterpret_cast<const BYTE*>(text.c_str()), bytes);
    });
    require(written == ERROR_SUCCESS, texts::updateFailure);
}

} // namespace

std::optional<std::wstring> readUserString(const std::wstring& key, const std::wstring& valueName) {
    // Exactly REG_SZ: an expandable value would be expanded with this process's environment,
    // which is not what its reader sees, so it counts as another program's.
    constexpr DWORD plainString = RRF_RT_REG_SZ | RRF_NOEXPAND;
    DWORD type = REG_NONE;
    DWORD size = 0;
    const LSTATUS sized = RegGetValueW(HKEY_CURRENT_USER, key.c_str(), valueName.c_str(),
                                       plainString, &type, nullptr, &size);
    if (isNotFound(sized)) {
        return std::nullopt;
    }
    require(sized == ERROR_SUCCESS && type == REG_SZ && size >= 1 && size <= largestValueBytes,
            texts::foreignInstallation);
    std::wstring text(size / sizeof(wchar_t), L'\0');
    DWORD read = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    const LSTATUS status = RegGetValueW(HKEY_CURRENT_USER, key.c_str(), valueName.c_str(),
                                        plainString, &type, text.data(), &read);
    require(status == ERROR_SUCCESS, texts::updateFailure);
    require(type == REG_SZ, texts::foreignInstallation);
    text.resize(text.find(L'\0') == std::wstring::npos ? text.size() : text.find(L'\0'));
    return text;
}

void writeUserString(const std::wstring& key, const std::wstring& valueName,
                     const std::optional<std::wstring>& text) {
    if (text) {
        setValue(key, valueName, *text);
        return;
    }
    deleteValue(key, valueName);
    deleteEmptyKey(key);
}

bool isUserKeyEmpty(const std::wstring& key) {
    pellarin::files::UniqueKey opened;
    const LSTATUS status =
        RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_QUERY_VALUE, opened.put());
    if (status == ERROR_FILE_NOT_FOUND) {
        return true;
    }
    require(status == ERROR_SUCCESS, texts::updateFailure);
    DWORD subkeys = 0;
    DWORD values = 0;
    const LSTATUS queried =
        RegQueryInfoKeyW(opened.get(), nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr,
                         &values, nullptr, nullptr, nullptr, nullptr);
    require(queried == ERROR_SUCCESS, texts::updateFailure);
    return subkeys == 0 && values == 0;
}

void flushUserKey(const std::wstring& key) {
    std::wstring existing = key;
    pellarin::files::UniqueKey opened;
    while (!existing.empty() && RegOpenKeyExW(HKEY_CURRENT_USER, existing.c_str(), 0,
                                              KEY_QUERY_VALUE, opened.put()) != ERROR_SUCCESS) {
        const std::size_t separator = existing.rfind(L'\\');
        existing.resize(separator == std::wstring::npos ? 0 : separator);
    }
    const HKEY flushed = existing.empty() ? HKEY_CURRENT_USER : opened.get();
    const LSTATUS status = change(Mutation::FlushKey, [&] { return RegFlushKey(flushed); });
    require(status == ERROR_SUCCESS, texts::updateFailure);
}

void removeEmptiedUserKey(const std::wstring& key) {
    pellarin::files::UniqueKey opened;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_QUERY_VALUE, opened.put()) ==
        ERROR_SUCCESS) {
        opened.reset();
        deleteEmptyKey(key);
    }
}

} // namespace setup
