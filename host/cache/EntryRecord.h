// entry.json: what a published entry is, when it was made and how long it stays. Any host
// process reads it, also one that did not write it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace pellarin {

enum class EntryState : std::int32_t { Prepared = 0, Armed = 1, Published = 2 };

struct EntryRecord {
    std::int32_t version = 1;
    std::string preparedId;
    EntryState state = EntryState::Published;
    std::string fileName; // UTF-8
    std::int64_t byteLength = 0;
    std::string sha256;
    double createdAt = 0.0; // wall-clock seconds since 1970
    double touchedAt = 0.0;
    std::optional<double> retainUntil;
};

} // namespace pellarin
