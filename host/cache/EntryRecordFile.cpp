#include "host/cache/EntryRecordFile.h"

#include "host/cache/CacheNames.h"
#include "host/cache/EntryRecordText.h"
#include "lib/files/Files.h"

namespace pellarin {

std::optional<EntryRecord> readEntryRecord(const std::wstring& entryFolder) {
    const std::optional<Bytes> bytes = files::readSmallFile(
        entryFolder + L"\\" + std::wstring(entryRecordName), maxEntryRecordBytes);
    if (!bytes) {
        return std::nullopt;
    }
    return parseEntryRecord(
        std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

} // namespace pellarin
