// The text form of entry.json, apart from the file that holds it.
#pragma once

#include "host/cache/EntryRecord.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pellarin {

inline constexpr std::uint64_t maxEntryRecordBytes = 65536;

// The exact bytes of entry.json.
std::string encodeEntryRecord(const EntryRecord& record);

// The tolerant reading of entry.json's text: nothing for anything that is no usable record.
std::optional<EntryRecord> parseEntryRecord(std::string_view text);

} // namespace pellarin
