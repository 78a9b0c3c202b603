#include "host/cache/ClipCache.h"

#include "host/cache/CacheFailure.h"
#include "host/cache/CacheNames.h"
#include "lib/files/FileFailure.h"
#include "lib/files/Files.h"
#include "lib/files/PrivateDirectory.h"
#include "lib/system/WideText.h"

#include <chrono>
#include <limits>
#include <thread>

namespace pellarin {
namespace {

constexpr auto lockRetryStep = std::chrono::milliseconds(5);

// Tampered records must neither wrap the sum nor, negative, hide the cache's fullness.
std::uint64_t addRecordedBytes(std::uint64_t sum, std::int64_t byteLength) {
    if (byteLength <= 0) {
        return sum;
    }
    const auto bytes = static_cast<std::uint64_t>(byteLength);
    constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();
    return bytes > most - sum ? most : sum + bytes;
}

} // namespace

ClipCache::ClipCache(std::wstring rootFolder, const HostLimits& limits, const Clock& clock,
                     Random& random)
    : rootFolder_(std::move(rootFolder)),
      entriesFolder_(rootFolder_ + L"\\" + std::wstring(entriesFolderName)), limits_(limits),
      clock_(&clock), random_(&random) {}

ClipCache ClipCache::open(std::wstring rootFolder, const HostLimits& limits, const Clock& clock,
                          Random& random) {
    ClipCache cache(std::move(rootFolder), limits, clock, random);
    cache.makeFolders();
    return cache;
}

void ClipCache::makeFolders() const {
    const std::wstring productFolder = files::parentPath(rootFolder_);
    if (!productFolder.empty()) {
        files::createDirectory(productFolder);
    }
    try {
        files::ensurePrivateDirectory(rootFolder_);
        files::ensurePrivateDirectory(entriesFolder_);
    } catch (const files::FileFailure& failure) {
        throw CacheFailure(cacheErrorCode, failure.word());
    }
}

bool ClipCache::foldersMissing() const {
    const std::optional<files::FileStatus> status = files::fileStatus(entriesFolder_);
    return !status || (status->attributes & files::directoryAttribute) == 0;
}

CacheLock ClipCache::lock() const {
    files::UniqueHandle file =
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
        if (record) {
            usage.bytes = addRecordedBytes(usage.bytes, record->byteLength);
        }
    }
    return usage;
}

void ClipCache::releaseOwner(CacheEntry& entry) {
    entry.ownerLock.reset();
}

} // namespace pellarin
