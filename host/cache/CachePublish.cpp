#include "host/cache/CacheFailure.h"
#include "host/cache/CacheNames.h"
#include "host/cache/ClipCache.h"
#include "host/naming/HandoffFileName.h"
#include "lib/files/FileFailure.h"
#include "lib/files/Files.h"
#include "lib/system/WideText.h"
#include "lib/text/Hex.h"

namespace pellarin {
namespace {

// A new entry's folder must leave room for a separator and its longest file within maxPathLength:
// entry.json and owner.lock (10 units) outlast a clip name's shortest form, a five-unit stem and
// ".mid" (9 units).
constexpr std::uint64_t entryPathReserve = 1 + 10;
// The separator and ".mid" that follow the hand-off name's stem.
constexpr std::uint64_t fileNameReserve = 5;

bool overCapacity(const CacheUsage& usage, std::uint64_t clipBytes, const HostLimits& limits) {
    return usage.entries + 1 > limits.maxCacheEntries || usage.bytes > limits.maxCacheBytes ||
           clipBytes > limits.maxCacheBytes - usage.bytes;
}

void writeEntryFiles(const std::wstring& temporary, const std::wstring& fileName, ByteView clip,
                     const EntryRecord& record) {
    files::writeNewFile(temporary + L"\\" + fileName, clip);
    files::writeNewFile(temporary + L"\\" + std::wstring(entryRecordName),
                        asBytes(encodeEntryRecord(record)));
    files::writeNewFile(temporary + L"\\" + std::wstring(ownerLockName), {});
}

} // namespace

CacheEntry ClipCache::publish(ByteView clip, std::string_view suggestedName,
                              std::string_view sha256, EntryState state,
                              std::optional<double> retainUntil) {
    try {
        return publishOnce(clip, suggestedName, sha256, state, retainUntil);
    } catch (const CacheFailure&) {
        if (!foldersMissing()) {
            throw;
        }
    }
    // Someone deleted the cache under this running host: make it again, as opening does.
    makeFolders();
    return publishOnce(clip, suggestedName, sha256, state, retainUntil);
}

CacheEntry ClipCache::publishOnce(ByteView clip, std::string_view suggestedName,
                                  std::string_view sha256, EntryState state,
                                  std::optional<double> retainUntil) {
    const CacheLock held = lock();
    if (overCapacity(usage(), clip.size(), limits_)) {
        sweep();
        if (overCapacity(usage(), clip.size(), limits_)) {
            throw CacheFailure(cacheFullCode, "full");
        }
    }

    CacheEntry entry;
    entry.preparedId = toHex(random_->bytes(16));
    entry.folder = entriesFolder_ + L"\\" + toUtf16(entry.preparedId);
    if (entry.folder.size() + entryPathReserve > limits_.maxPathLength) {
        throw CacheFailure(cacheErrorCode, "path-too-long");
    }
    const std::string fileName = makeHandoffFileName(
        suggestedName, limits_.maxPathLength - (entry.folder.size() + fileNameReserve));
    const std::wstring wideFileName = toUtf16(fileName);
    entry.filePath = entry.folder + L"\\" + wideFileName;

    const std::wstring temporary =
        entriesFolder_ + L"\\" + toUtf16(std::string(temporaryPrefix) + toHex(random_->bytes(8)));
    if (!files::createDirectory(temporary)) {
        throw CacheFailure(cacheErrorCode, "mkdir");
    }

    const double now = clock_->unixSeconds();
    entry.record = EntryRecord{1,
                               entry.preparedId,
                               state,
                               fileName,
                               static_cast<std::int64_t>(clip.size()),
                               std::string(sha256),
                               now,
                               now,
                               retainUntil};
    try {
        writeEntryFiles(temporary, wideFileName, clip, entry.record);
        files::renameNoReplace(temporary, entry.folder);
    } catch (const files::FileFailure& failure) {
        files::removeTree(temporary);
        throw CacheFailure(cacheErrorCode, failure.word());
    }

    entry.ownerLock =
        files::openLockFile(entry.folder + L"\\" + std::wstring(ownerLockName), false);
    if (!files::tryLockExclusive(entry.ownerLock)) {
        throw CacheFailure(cacheErrorCode, "owner-lock");
    }
    return entry;
}

} // namespace pellarin
