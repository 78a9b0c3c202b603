#include "host/cache/ClipCache.h"

#include "host/cache/CacheFailure.h"
#include "host/cache/CacheNames.h"
#include "host/cache/EntryRecordFile.h"
#include "lib/files/FileFailure.h"
#include "lib/files/Files.h"
#include "lib/files/PrivateDirectory.h"
#include "lib/system/WideText.h"

#include <algorithm>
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
        throw CacheFailure(cacheErrorCode, cacheLockWord);
    }
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration<double>(limits_.cacheLockTimeoutSeconds);
    // Hosts that wait try once a step. Taking the lock again the moment it was let go would win
    // nearly every time, and under contention another host could wait out its whole deadline:
    // give them two steps first (against the clock, as a sleep may end a little early).
    const auto othersTurnEnds = lockReleasedAt_ + 2 * lockRetryStep;
    while (std::chrono::steady_clock::now() < othersTurnEnds) {
        std::this_thread::sleep_until(othersTurnEnds);
    }
    if (files::tryLockExclusive(file)) {
        return CacheLock(std::move(file), lockReleasedAt_);
    }
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(lockRetryStep);
        if (files::tryLockExclusive(file)) {
            return CacheLock(std::move(file), lockReleasedAt_);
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
    return CacheLock(std::move(file), lockReleasedAt_);
}

CacheUsage ClipCache::usage() const {
    catalog_.refresh(entriesFolder_, clock_->unixSeconds(), true);
    return catalog_.usage();
}

std::optional<CacheLock> ClipCache::lockOrNothing() const {
    try {
        return lock();
    } catch (const CacheFailure&) {
        return std::nullopt;
    }
}

bool ClipCache::ownerLockHeld(const std::wstring& name) const {
    const files::UniqueHandle ownerLock = files::openLockFile(
        entriesFolder_ + L"\\" + name + L"\\" + std::wstring(ownerLockName), false);
    return ownerLock && !files::tryLockExclusive(ownerLock);
}

ClipCache::TakeOut ClipCache::takeOut(const std::wstring& name, DoomedFolders& doomed) {
    const std::wstring folder = entriesFolder_ + L"\\" + name;
    const std::wstring doomedName = doomedNameFor(name);
    const std::wstring doomedFolder = entriesFolder_ + L"\\" + doomedName;
    try {
        files::renameNoReplace(folder, doomedFolder);
    } catch (const files::FileFailure&) {
        if (!files::fileStatus(folder)) {
            catalog_.forget(name);
            return TakeOut::Gone;
        }
        // Windows refuses while a program has a file in it open or uses it as its current
        // directory: it stays an entry, whole and counted, for a later sweep.
        return TakeOut::Held;
    }
    catalog_.markDoomed(name, doomedName);
    doomed.add(doomedFolder);
    return TakeOut::Done;
}

void ClipCache::releaseOwner(CacheEntry& entry) {
    entry.ownerLock.reset();
}

StoredClip ClipCache::publishClip(ByteView clip, std::string_view suggestedName,
                                  std::string_view sha256, double retainUntil,
                                  const ClipGeneration& generation, const ClipCheck& check) {
    if (overShare(clip.size(), generation)) {
        throw CacheFailure(cacheFullCode, cacheFullWord);
    }
    CacheEntry entry =
        publish(clip, suggestedName, sha256, EntryState::Published, retainUntil, generation, check);
    StoredClip stored{entry.preparedId, entry.record.fileName, toUtf8(entry.filePath)};
    held_.insert_or_assign(entry.preparedId, std::move(entry));
    return stored;
}

// The session lets go of its older generations of the clip once this one is in, so they do not
// count against it.
bool ClipCache::overShare(std::uint64_t clipBytes, const ClipGeneration& generation) const {
    CacheUsage share;
    for (const auto& [preparedId, entry] : held_) {
        const std::optional<ClipGeneration>& clip = entry.record.clip;
        if (clip && clip->clipId == generation.clipId && clip->generation < generation.generation) {
            continue;
        }
        ++share.entries;
        share.bytes +=
            static_cast<std::uint64_t>(std::max<std::int64_t>(entry.record.byteLength, 0));
    }
    return share.entries + 1 > (limits_.maxCacheEntries + 1) / 2 ||
           share.bytes + clipBytes > (limits_.maxCacheBytes + 1) / 2;
}

void ClipCache::releaseClip(const std::string& preparedId) {
    held_.erase(preparedId);
}

} // namespace pellarin
