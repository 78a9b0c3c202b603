// Any entry.json text: the tolerant reader never crashes, and what it accepts writes back to a
// record that reads the same. Times out of a double's range (1e400) read as infinities, which
// JSON cannot carry back; the host itself only ever writes finite times.
#include "host/cache/EntryRecordText.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto record = pellarin::parseEntryRecord(text);
    if (!record || !std::isfinite(record->createdAt) || !std::isfinite(record->touchedAt) ||
        (record->retainUntil && !std::isfinite(*record->retainUntil))) {
        return 0;
    }
    const auto again = pellarin::parseEntryRecord(pellarin::encodeEntryRecord(*record));
    if (!again || again->preparedId != record->preparedId || again->state != record->state ||
        again->fileName != record->fileName || again->sha256 != record->sha256 ||
        again->version != record->version || again->byteLength != record->byteLength ||
        again->retainUntil.has_value() != record->retainUntil.has_value() ||
        again->clip.has_value() != record->clip.has_value() ||
        (again->clip && (again->clip->clipId != record->clip->clipId ||
                         again->clip->generation != record->clip->generation))) {
        std::abort();
    }
    return 0;
}
