#include "host/cache/Retention.h"

namespace pellarin {

double entryRemovalTime(const std::optional<EntryRecord>& record, double folderWrittenAt,
                        const HostLimits& limits) {
    if (!record) {
        return folderWrittenAt + limits.orphanRetentionSeconds;
    }
    if (record->state == EntryState::Prepared) {
        return record->touchedAt + limits.preparedRetentionSeconds;
    }
    if (record->retainUntil) {
        return *record->retainUntil;
    }
    return record->touchedAt + limits.publishedRetentionSeconds;
}

double temporaryRemovalTime(double folderWrittenAt, const HostLimits& limits) {
    return folderWrittenAt + limits.temporaryRetentionSeconds;
}

} // namespace pellarin
