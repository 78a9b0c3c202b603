#include "host/cache/EntryCatalog.h"

#include "host/cache/CacheNames.h"
#include "host/cache/EntryRecordFile.h"
#include "lib/system/SystemClock.h"
#include "lib/system/WideText.h"

#include <limits>

namespace pellarin {
namespace {

// A folder's last-write time moves only in steps of the system's clock tick; a change within
// the tick of the last one would leave it as it was. One written this long before it was listed
// shows every later change.
constexpr double quietSeconds = 2.0;

bool isFolder(const files::DirectoryEntry& item) {
    return (item.attributes & files::reparsePointAttribute) == 0 &&
           (item.attributes & files::directoryAttribute) != 0;
}

// Tampered records must neither wrap the sum nor, negative, hide the cache's fullness.
std::uint64_t addRecordedBytes(std::uint64_t sum, std::int64_t byteLength) {
    if (byteLength <= 0) {
        return sum;
    }
    const auto bytes = static_cast<std::uint64_t>(byteLength);
    constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    return bytes > most - sum ? most : sum + bytes;
}

} // namespace

void EntryCatalog::refresh(const std::wstring& entriesFolder, double now, bool reuse) {
    const std::optional<files::FileStatus> folder = files::fileStatus(entriesFolder);
    if (reuse && folder && quietFolderWrittenAt_ == folder->lastWriteTime) {
        return;
    }
    std::map<std::wstring, CatalogEntry> entries;
    others_.clear();
    for (files::DirectoryEntry& item : files::listDirectory(entriesFolder)) {
        if (!isFolder(item)) {
            continue;
        }
        const std::string name = toUtf8(item.name);
        if (isTemporaryName(name) || isDoomedName(name)) {
            others_.push_back(std::move(item));
            continue;
        }
        if (!isEntryName(name)) {
            continue;
        }
        const auto known = entries_.find(item.name);
        if (known != entries_.end() && known->second.folderWrittenAt == item.lastWriteTime) {
            entries.emplace(item.name, std::move(known->second));
            continue;
        }
        entries.emplace(
            item.name,
            CatalogEntry{item.lastWriteTime, readEntryRecord(entriesFolder + L"\\" + item.name)});
    }
    entries_ = std::move(entries);
    const bool quiet = folder && now - fileTimeToUnixSeconds(folder->lastWriteTime) > quietSeconds;
    quietFolderWrittenAt_ = quiet ? std::optional(folder->lastWriteTime) : std::nullopt;
}

void EntryCatalog::forget(const std::wstring& name) {
    entries_.erase(name);
    quietFolderWrittenAt_.reset();
}

CacheUsage EntryCatalog::usage() const {
    CacheUsage usage;
    for (const auto& [name, entry] : entries_) {
        ++usage.entries;
        if (entry.record) {
            usage.bytes = addRecordedBytes(usage.bytes, entry.record->byteLength);
        }
    }
    return usage;
}

} // namespace pellarin
