#include "host/cache/ClipCache.h"

#include "host/cache/CacheFailure.h"
#include "host/cache/CacheNames.h"
#include "host/cache/EntryRecordFile.h"
#include "lib/files/FileFailure.h"
#include "lib/files/Files.h"
#include "lib/files/PrivateDirectory.h"
#include "lib/system/WideText.h"

#include <chrono>
#include <thread>

namespace pellarin {
namespace {

constexpr auto lockRetryStep = std::chrono::milliseconds(5);

} // namespace

ClipCache::ClipCache(std::wstring rootFolder, const HostLimits& limits, const Clock& clock,
                     Random& random)
    : rootFolder_(std::move(rootFolder)),
      entriesFolder_(rootFolder_ + L"\\" + std::wstring(entriesFolderName)), limits_(limits),
      clock_(&clock), random_(&random) {}

ClipCache ClipCache::open(std::wstring rootFolder, const HostLimits& limits, const Clock& clock,
                          Random& random) {
    ClipCache cache(std::move(rootFolder), limits, clock, random);
    const std::wstring productFolder = files::parentPath(cache.rootFolder_);
    if (!productFolder.empty()) {
        files::createDirectory(productFolder);
    }
    try {
        files::ensurePrivateDirectory(cache.rootFolder_);
        files::ensurePrivateDirectory(cache.entriesFolder_);
    } catch (const files::FileFailure& failure) {
        throw CacheFailure(cacheErrorCode, failure.word());
    }
    return cache;
}

CacheLock ClipCache::lock() const {
    files::UniqueHandle file =
        files::openLockFile(rootFolder_ + L"\\" + std::wstring(cacheLockName), true);
    if (!file) {
        throw CacheFailure(cacheErrorCode, cacheLockWord);
    }
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration<double>(limits_.cacheLockTimeoutSeconds);
    if (files::tryLockExclusive(file)) {
        return CacheLock(std::move(file));
    }
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(lockRetryStep);
        if (files::tryLockExclusive(file)) {
            return CacheLock(std::move(file));
        }
    }
    throw CacheFailure(cacheErrorCode, cacheBusyWord);
}

std::optional<CacheLock> ClipCache::tryLock() const {
    files::UniqueHandle file =
        files::openLockFile(rootFolder_ + L"\\" + std::wstring(cacheLockName), true);
    if (!files::tryLockExclusive(file)) {
        return std::nullopt;
    }
    return CacheLock(std::move(file));
}

CacheUsage ClipCache::usage() const {
    CacheUsage usage;
    for (const files::DirectoryEntry& item : files::listDirectory(entriesFolder_)) {
        if ((item.attributes & files::reparsePointAttribute) != 0 ||
            (item.attributes & files::directoryAttribute) == 0 || !isEntryName(toUtf8(item.name))) {
            continue;
        }
        ++usage.entries;
        const std::optional<EntryRecord> record =
            readEntryRecord(entriesFolder_ + L"\\" + item.name);
        // A negative recorded size would otherwise wrap the sum and hide the cache's fullness.
        if (record && record->byteLength > 0) {
            usage.bytes += static_cast<std::uint64_t>(record->byteLength);
        }
    }
    return usage;
}

void ClipCache::releaseOwner(CacheEntry& entry) {
    entry.ownerLock.reset();
}

StoredClip ClipCache::publishClip(ByteView clip, std::string_view suggestedName,
                                  std::string_view sha256, double retainUntil) {
    CacheEntry entry = publish(clip, suggestedName, sha256, EntryState::Published, retainUntil);
    StoredClip stored{entry.preparedId, entry.record.fileName, toUtf8(entry.filePath)};
    held_.insert_or_assign(entry.preparedId, std::move(entry));
    return stored;
}

void ClipCache::releaseClip(const std::string& preparedId) {
    held_.erase(preparedId);
}

} // namespace pellarin
