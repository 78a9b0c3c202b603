// How long the sweep leaves an item in place. Every comparison is strict: an item whose removal
// time equals the sweep's time stays.
#pragma once

#include "host/HostLimits.h"
#include "host/cache/EntryRecord.h"

#include <optional>

namespace pellarin {

// Wall-clock seconds after which an unowned entry folder may go: by its record, or by the
// folder's last write when it has no readable one.
double entryRemovalTime(const std::optional<EntryRecord>& record, double folderWrittenAt,
                        const HostLimits& limits);

double temporaryRemovalTime(double folderWrittenAt, const HostLimits& limits);

inline bool isDue(double removalTime, double now) {
    return now > removalTime;
}

} // namespace pellarin
