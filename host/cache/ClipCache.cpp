#include "host/cache/ClipCache.h"

#include "host/cache/CacheFailure.h"
#include "host/cache/CacheNames.h"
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
    UniqueHandle file =
        files::openLockFile(rootFolder_ + L"\\" + std::wstring(cacheLockName), true);
    if (!file) {
        throw CacheFailure(cacheErrorCode, "cache-lock");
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
    throw CacheFailure(cacheErrorCode, "cache-busy");
}

std::optional<CacheLock> ClipCache::tryLock() const {
    UniqueHandle file =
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

} // namespace pellarin
