// entry.json in an entry folder, read by any host process, also one that did not write it.
#pragma once

#include "host/cache/EntryRecord.h"

#include <optional>
#include <string>

namespace pellarin {

// The record in an entry folder's entry.json, or nothing when there is no acceptable one.
// Never throws for bad content and never changes anything on disk.
std::optional<EntryRecord> readEntryRecord(const std::wstring& entryFolder);

} // namespace pellarin
