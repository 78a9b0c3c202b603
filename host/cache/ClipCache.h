// The per-user clip cache that every host process of the user shares. The cache lock serializes
// every change to the entries across processes; each entry's owner lock keeps it from sweeps.
#pragma once

#include "host/HostLimits.h"
#include "host/cache/CacheEntry.h"
#include "host/cache/CacheLock.h"
#include "host/cache/CacheUsage.h"
#include "host/cache/EntryRecord.h"
#include "host/cache/SweepResult.h"
#include "lib/Bytes.h"
#include "lib/system/Clock.h"
#include "lib/system/Random.h"

#include <optional>
#include <string>
#include <string_view>

namespace pellarin {

// LocalAppData\Pellarin Bridge\Cache, or ...\Pellarin Bridge QA\Cache for the QA host's file name.
// Throws CacheFailure.
std::wstring cacheRootFolder();

class ClipCache {
public:
    // Makes the root and entries folders private (creating them); throws CacheFailure. The clock
    // and random source must outlive the cache.
    static ClipCache open(std::wstring rootFolder, const HostLimits& limits, const Clock& clock,
                          Random& random);

    // Waits at most cacheLockTimeoutSeconds; throws CacheFailure ("cache-lock", "cache-busy").
    CacheLock lock() const;
    // Never waits and never throws for a busy lock.
    std::optional<CacheLock> tryLock() const;

    // The caller holds the cache lock.
    SweepResult sweep();
    // Sweeps only when the lock is free at once; otherwise all zero and skipped.
    SweepResult sweepIfFree();

    // Takes no lock.
    CacheUsage usage() const;

    // Publishes a verified clip as a complete entry folder and returns it with its owner lock
    // held; throws CacheFailure (code 0 "full", code 1 otherwise).
    CacheEntry publish(ByteView clip, std::string_view suggestedName, std::string_view sha256,
                       EntryState state, std::optional<double> retainUntil);

    // Closes the entry's owner lock; its files stay for a later sweep.
    static void releaseOwner(CacheEntry& entry);

    const std::wstring& rootFolder() const { return rootFolder_; }
    const std::wstring& entriesFolder() const { return entriesFolder_; }
    const HostLimits& limits() const { return limits_; }

private:
    ClipCache(std::wstring rootFolder, const HostLimits& limits, const Clock& clock,
              Random& random);
    void makeFolders() const;
    bool foldersMissing() const;
    CacheEntry publishOnce(ByteView clip, std::string_view suggestedName, std::string_view sha256,
                           EntryState state, std::optional<double> retainUntil);

    std::wstring rootFolder_;
    std::wstring entriesFolder_;
    HostLimits limits_;
    const Clock* clock_;
    Random* random_;
};

} // namespace pellarin
