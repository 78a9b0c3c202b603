// What this process last read of the entries folder. Records do not change in normal use, so a
// record whose folder and file are as they were is not read again, and a quiet folder not even
// listed. An entry taken out counts for as long as its doomed folder is on disk: something may
// hold it.
#pragma once

#include "host/cache/CacheUsage.h"
#include "host/cache/EntryRecord.h"
#include "lib/files/Files.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pellarin {

// How a record file looked when it was read. A record rewritten in place changes no folder's time,
// only its own size or last write.
struct RecordStamp {
    std::optional<std::uint64_t> size; // none: no such file
    std::uint64_t writtenAt = 0;

    bool operator==(const RecordStamp&) const = default;
};

struct CatalogEntry {
    std::uint64_t folderWrittenAt = 0; // with the name, tells a replaced entry folder apart
    RecordStamp stamp;
    std::optional<EntryRecord> record;
};

class EntryCatalog {
public:
    // Brings the catalog up to date with the folder at wall time now. With reuse, a folder whose
    // last write is the one seen before, and lay far enough in the past then, is not listed; the
    // record of every entry is still looked at.
    void refresh(const std::wstring& entriesFolder, double now, bool reuse);

    // Drops an entry that is no longer in the folder.
    void forget(const std::wstring& name);
    // An entry this process renamed to doomedName: still counted until a listing misses it.
    void markDoomed(const std::wstring& name, const std::wstring& doomedName);

    CacheUsage usage() const;

    const std::map<std::wstring, CatalogEntry>& entries() const { return entries_; }
    // Temporaries and doomed folders, as listed.
    const std::vector<files::DirectoryEntry>& others() const { return others_; }

private:
    void readAgainWhereChanged(const std::wstring& entriesFolder);

    // A doomed entry's size: its record's, or once that is gone, what its files still hold.
    struct DoomedEntry {
        std::uint64_t folderWrittenAt = 0;
        std::uint64_t bytes = 0;
    };

    std::map<std::wstring, CatalogEntry> entries_;
    std::map<std::wstring, DoomedEntry> doomed_;
    std::vector<files::DirectoryEntry> others_;
    std::optional<std::uint64_t> quietFolderWrittenAt_;
};

} // namespace pellarin
