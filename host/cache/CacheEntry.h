// The publishing process's handle on one published entry. While ownerLock is open, sweepers in
// every process count the entry as owned; destroying the entry releases it, the files stay.
#pragma once

#include "host/cache/EntryRecord.h"
#include "lib/system/UniqueResource.h"

#include <string>

namespace pellarin {

struct CacheEntry {
    std::string preparedId;
    std::wstring folder;   // entriesFolder\preparedId
    std::wstring filePath; // folder\fileName
    EntryRecord record;
    files::UniqueHandle ownerLock;
};

} // namespace pellarin
