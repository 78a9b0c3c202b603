// What this process last read of the entries folder. Records never change once published, so an
// entry folder that is still the same folder is not read again, and a quiet folder not even listed.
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

struct CatalogEntry {
    std::uint64_t folderWrittenAt = 0; // with the name, tells a replaced entry folder apart
    std::optional<EntryRecord> record;
};

class EntryCatalog {
public:
    // Brings the catalog up to date with the folder at wall time now. With reuse, a folder whose
    // last write is the one seen before, and lay far enough in the past then, is not listed.
    void refresh(const std::wstring& entriesFolder, double now, bool reuse);

    // Drops an entry this process took out of the folder.
    void forget(const std::wstring& name);

    CacheUsage usage() const;

    const std::map<std::wstring, CatalogEntry>& entries() const { return entries_; }
    // Temporaries and doomed folders, as listed.
    const std::vector<files::DirectoryEntry>& others() const { return others_; }

private:
    std::map<std::wstring, CatalogEntry> entries_;
    std::vector<files::DirectoryEntry> others_;
    std::optional<std::uint64_t> quietFolderWrittenAt_;
};

} // namespace pellarin
