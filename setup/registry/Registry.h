// The few per-user registry operations of the setup, all under HKEY_CURRENT_USER and all on
// REG_SZ values. Values of any other type or of an unexpected size belong to someone else.
#pragma once

#include <optional>
#include <string>

namespace setup {

// The value's text, cut at its first NUL, or none when the value or its key is missing. Throws
// Failure: foreign for a wrong type or a size of 0 or over 65536 bytes, update failure otherwise.
std::optional<std::wstring> readUserString(const std::wstring& key, const std::wstring& valueName);

// Writes the text, or with none deletes the value and then the key if that left it empty (never
// its parents). Throws Failure (update failure).
void writeUserString(const std::wstring& key, const std::wstring& valueName,
                     const std::optional<std::wstring>& text);

// True when the key is missing or has neither values nor subkeys. Throws Failure (update failure).
bool isUserKeyEmpty(const std::wstring& key);

// Writes the key to disk now rather than when the system gets round to it: the key, or, when it
// was deleted, its nearest existing parent (so its hive). Throws Failure (update failure).
void flushUserKey(const std::wstring& key);

// Deletes the key when it exists with neither values nor subkeys, as a deletion of its last value
// that was cut short leaves it; a missing key is left alone without any change. Throws Failure
// (update failure).
void removeEmptiedUserKey(const std::wstring& key);

} // namespace setup
