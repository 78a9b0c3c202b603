// The names that make up the cache on disk, and the rule that tells the QA host's cache apart.
#pragma once

#include <cstdint>
#include <string_view>

namespace pellarin {

inline constexpr std::wstring_view productFolderName = L"Pellarin Bridge";
inline constexpr std::wstring_view qaProductFolderName = L"Pellarin Bridge QA";
inline constexpr std::uint32_t modulePathBufferUnits = 1024;

inline constexpr std::wstring_view cacheLockName = L"cache.lock";
inline constexpr std::wstring_view entriesFolderName = L"entries";
inline constexpr std::wstring_view entryRecordName = L"entry.json";
inline constexpr std::wstring_view ownerLockName = L"owner.lock";
inline constexpr std::string_view temporaryPrefix = ".tmp-";
// An entry or temporary that a sweep took out of the cache under the lock, to delete once the
// lock is free again: ".del-" before its name.
inline constexpr std::string_view doomedPrefix = ".del-";

// The product folder under LocalAppData for the executable path that GetModuleFileNameW wrote
// into a modulePathBufferUnits buffer, returning returnedUnits: a cut-off path is never QA.
std::wstring_view productFolderFor(std::wstring_view modulePath, std::uint32_t returnedUnits);

// 32 lower-case hexadecimal characters: a published entry's folder.
bool isEntryName(std::string_view name);
// ".tmp-" and 16 lower-case hexadecimal characters: a folder a publish is building.
bool isTemporaryName(std::string_view name);
// ".del-" and an entry or temporary name: a folder that any sweep may finish deleting.
bool isDoomedName(std::string_view name);

} // namespace pellarin
