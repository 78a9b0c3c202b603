// entry.json: what a published entry is, when it was made and how long it stays. Any host
// process reads it, also one that did not write it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace pellarin {

enum class EntryState : std::int32_t { Prepared = 0, Armed = 1, Published = 2 };

// Which edit of which clip an entry holds: an entry of a higher generation of the same clipId
// supersedes it.
struct ClipGeneration {
    std::string clipId;
    std::int64_t generation = 0;
};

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
    std::optional<ClipGeneration> clip; // absent in records of older hosts
};

} // namespace pellarin
