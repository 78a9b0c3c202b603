#include "host/cache/CacheNames.h"
#include "host/cache/ClipCache.h"
#include "host/cache/Retention.h"
#include "lib/files/Files.h"
#include "lib/system/WideText.h"

namespace pellarin {
SweepResult ClipCache::sweep() {
    const double now = clock_->unixSeconds();
    SweepResult result;
    for (const files::DirectoryEntry& item : files::listDirectory(entriesFolder_)) {
        if ((item.attributes & files::reparsePointAttribute) != 0 ||
            (item.attributes & files::directoryAttribute) == 0) {
            continue;
        }
        const std::string name = toUtf8(item.name);
        const std::wstring folder = entriesFolder_ + L"\\" + item.name;
        const double writtenAt = files::fileTimeToUnixSeconds(item.lastWriteTime);
        if (isTemporaryName(name)) {
            if (isDue(temporaryRemovalTime(writtenAt, limits_), now)) {
                files::removeTree(folder);
                ++result.temporariesDeleted;
            }
            continue;
        }
        if (!isEntryName(name)) {
            continue;
        }
        UniqueHandle ownerLock =
            files::openLockFile(folder + L"\\" + std::wstring(ownerLockName), false);
        if (ownerLock && !files::tryLockExclusive(ownerLock)) {
            ++result.owned;
            continue;
        }
        const double removal = entryRemovalTime(readEntryRecord(folder), writtenAt, limits_);
        ownerLock.reset();
        if (isDue(removal, now)) {
            files::removeTree(folder);
            ++result.deleted;
        } else {
            ++result.kept;
        }
    }
    return result;
}

SweepResult ClipCache::sweepIfFree() {
    const std::optional<CacheLock> held = tryLock();
    if (!held) {
        SweepResult skipped;
        skipped.skipped = true;
        return skipped;
    }
    return sweep();
}

} // namespace pellarin
