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

std::uint64_t saturatingSum(std::uint64_t sum, std::uint64_t bytes) {
    constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    return bytes > most - sum ? most : sum + bytes;
}

// Tampered records must neither wrap the sum nor, negative, hide the cache's fullness.
std::uint64_t addRecordedBytes(std::uint64_t sum, std::int64_t byteLength) {
    return byteLength <= 0 ? sum : saturatingSum(sum, static_cast<std::uint64_t>(byteLength));
}

std::uint64_t recordedBytes(const std::optional<EntryRecord>& record) {
    return record ? addRecordedBytes(0, record->byteLength) : 0;
}

std::uint64_t bytesOnDisk(const std::wstring& folder) {
    std::uint64_t sum = 0;
    for (const files::DirectoryEntry& item : files::listDirectory(folder)) {
        sum =
            saturatingSum(sum, (item.attributes & files::directoryAttribute) == 0 ? item.size : 0);
    }
    return sum;
}

// Looked at before the record is read: a rewrite between the two shows as a change next time.
RecordStamp stampOf(const std::wstring& entryFolder) {
    const std::optional<files::FileStatus> status =
        files::fileStatus(entryFolder + L"\\" + std::wstring(entryRecordName));
    if (!status) {
        return RecordStamp{};
    }
    return RecordStamp{status->size, status->lastWriteTime};
}

} // namespace

void EntryCatalog::refresh(const std::wstring& entriesFolder, double now, bool reuse) {
    const std::optional<files::FileStatus> folder = files::fileStatus(entriesFolder);
    if (reuse && folder && quietFolderWrittenAt_ == folder->lastWriteTime) {
        readAgainWhereChanged(entriesFolder);
        return;
    }
    std::map<std::wstring, CatalogEntry> entries;
    std::map<std::wstring, DoomedEntry> doomed;
    others_.clear();
    for (files::DirectoryEntry& item : files::listDirectory(entriesFolder)) {
        if (!isFolder(item)) {
            continue;
        }
        const std::string name = toUtf8(item.name);
        if (isDoomedEntryName(name)) {
            const auto known = doomed_.find(item.name);
            if (known != doomed_.end() && known->second.folderWrittenAt == item.lastWriteTime) {
                doomed.emplace(item.name, known->second);
            } else {
                const std::wstring path = entriesFolder + L"\\" + item.name;
                const std::optional<EntryRecord> record = readEntryRecord(path);
                doomed.emplace(item.name,
                               DoomedEntry{item.lastWriteTime,
                                           record ? recordedBytes(record) : bytesOnDisk(path)});
            }
        }
        if (isTemporaryName(name) || isDoomedName(name)) {
            others_.push_back(std::move(item));
            continue;
        }
        if (!isEntryName(name)) {
            continue;
        }
        const std::wstring path = entriesFolder + L"\\" + item.name;
        const RecordStamp stamp = stampOf(path);
        const auto known = entries_.find(item.name);
        if (known != entries_.end() && known->second.folderWrittenAt == item.lastWriteTime &&
            known->second.stamp == stamp) {
            entries.emplace(item.name, std::move(known->second));
            continue;
        }
        entries.emplace(item.name, CatalogEntry{item.lastWriteTime, stamp, readEntryRecord(path)});
    }
    entries_ = std::move(entries);
    doomed_ = std::move(doomed);
    const bool quiet = folder && now - fileTimeToUnixSeconds(folder->lastWriteTime) > quietSeconds;
    quietFolderWrittenAt_ = quiet ? std::optional(folder->lastWriteTime) : std::nullopt;
}

void EntryCatalog::readAgainWhereChanged(const std::wstring& entriesFolder) {
    for (auto& [name, entry] : entries_) {
        const std::wstring path = entriesFolder + L"\\" + name;
        const RecordStamp stamp = stampOf(path);
        if (entry.stamp != stamp) {
            entry.stamp = stamp;
            entry.record = readEntryRecord(path);
        }
    }
}

void EntryCatalog::forget(const std::wstring& name) {
    entries_.erase(name);
    quietFolderWrittenAt_.reset();
}

// A rename leaves the folder's own last write as it was.
void EntryCatalog::markDoomed(const std::wstring& name, const std::wstring& doomedName) {
    const auto found = entries_.find(name);
    if (found != entries_.end()) {
        doomed_.insert_or_assign(doomedName, DoomedEntry{found->second.folderWrittenAt,
                                                         recordedBytes(found->second.record)});
    }
    forget(name);
}

CacheUsage EntryCatalog::usage() const {
    CacheUsage usage;
    for (const auto& [name, entry] : entries_) {
        ++usage.entries;
        if (entry.record) {
            usage.bytes = addRecordedBytes(usage.bytes, entry.record->byteLength);
        }
    }
    for (const auto& [name, entry] : doomed_) {
        ++usage.entries;
        usage.bytes = saturatingSum(usage.bytes, entry.bytes);
    }
    return usage;
}

} // namespace pellarin
