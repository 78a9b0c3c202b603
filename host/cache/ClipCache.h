// The per-user clip cache that every host process of the user shares. The cache lock serializes
// every change to the entries across processes; each entry's owner lock keeps it from sweeps.
#pragma once

#include "host/HostLimits.h"
#include "host/cache/CacheEntry.h"
#include "host/cache/CacheLock.h"
#include "host/cache/CacheUsage.h"
#include "host/cache/ClipStore.h"
#include "host/cache/DoomedFolders.h"
#include "host/cache/EntryCatalog.h"
#include "host/cache/EntryRecord.h"
#include "host/cache/StagingWorker.h"
#include "host/cache/SweepResult.h"
#include "lib/Bytes.h"
#include "lib/system/Clock.h"
#include "lib/system/Random.h"

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace pellarin {

class ClipCache final : public ClipStore {
public:
    // Makes the root and entries folders private (creating them); throws CacheFailure. The clock
    // and random source must outlive the cache.
    static ClipCache open(std::wstring rootFolder, const HostLimits& limits, const Clock& clock,
                          Random& random);

    // Waits at most cacheLockTimeoutSeconds; throws CacheFailure ("cache-lock", "cache-busy").
    // Right after this cache let the lock go, it first gives hosts already waiting their turn.
    CacheLock lock() const;
    // Never waits and never throws for a busy lock.
    std::optional<CacheLock> tryLock() const;

    // Decides without the lock, then takes due items out under it in short batches (waiting for
    // each batch as lock() does; a batch that cannot have it ends the sweep) and deletes them
    // after releasing it. The caller must not hold the lock.
    SweepResult sweep(SweepCounts counts = SweepCounts::Exact);
    // The same, but only when the lock is free at once (otherwise all zero and skipped), and
    // stopping early where shouldYield asks it to (then stopped, counted as far as it went).
    SweepResult sweepIfFree(SweepCounts counts = SweepCounts::Exact,
                            const SweepYield& shouldYield = {});

    // Takes no lock; reuses what it counted while the entries folder has not changed.
    CacheUsage usage() const override;

    // Publishes a verified clip as a complete entry folder and returns it with its owner lock
    // held; throws CacheFailure (cacheFullCode when full, cacheErrorCode otherwise). A full cache
    // first takes out what is due, then lets unowned entries go early (see makeWay), and the clip
    // goes in as soon as there is room. A check runs on this thread while another writes the
    // entry, and what it throws comes through.
    CacheEntry publish(ByteView clip, std::string_view suggestedName, std::string_view sha256,
                       EntryState state, std::optional<double> retainUntil,
                       std::optional<ClipGeneration> generation = std::nullopt,
                       const ClipCheck& check = {});

    // A publish into a full cache went in before all that was due was taken out: a sweep should
    // follow once its answer is out. A sweep that runs to its end clears it.
    bool cleanUpDue() const { return cleanUpDue_; }

    // Closes the entry's owner lock; its files stay for a later sweep.
    static void releaseOwner(CacheEntry& entry);

    // A session's clips: published entries whose owner locks the cache holds for it. No session
    // may hold more than half of the cache's entries or bytes: past that it is full for it alone.
    StoredClip publishClip(ByteView clip, std::string_view suggestedName, std::string_view sha256,
                           double retainUntil, const ClipGeneration& generation,
                           const ClipCheck& check) override;
    void releaseClip(const std::string& preparedId) override;

    const std::wstring& rootFolder() const { return rootFolder_; }
    const std::wstring& entriesFolder() const { return entriesFolder_; }
    const HostLimits& limits() const { return limits_; }

private:
    ClipCache(std::wstring rootFolder, const HostLimits& limits, const Clock& clock,
              Random& random);
    struct PublishRequest {
        ByteView clip;
        std::string_view suggestedName;
        std::string_view sha256;
        EntryState state;
        std::optional<double> retainUntil;
        std::optional<ClipGeneration> generation;
    };

    // An entry written whole in its temporary folder before the cache lock is taken (writing and
    // flushing a clip is the slow part of a publish); the folder goes again unless committed.
    struct StagedEntry {
        CacheEntry entry;
        std::wstring temporary;

        StagedEntry() = default;
        StagedEntry(const StagedEntry&) = delete;
        StagedEntry& operator=(const StagedEntry&) = delete;
        ~StagedEntry();
    };

    void makeFolders() const;
    bool foldersMissing() const;
    CacheEntry publishOnce(const PublishRequest& request, const ClipCheck& check);
    // Stages on the cache's staging worker while the check runs on this thread; the check's
    // failure wins.
    void stageWhileChecking(const PublishRequest& request, StagedEntry& staged,
                            const ClipCheck& check);
    void stageEntry(const PublishRequest& request, StagedEntry& staged);
    // The caller holds the cache lock and has checked the capacity: renames the entry into place.
    static CacheEntry commitEntry(StagedEntry& staged);
    // An entry past the grace that a full cache may let go before its time if nobody owns it.
    struct EarlyTake {
        bool current = false; // no entry of its clip was made later
        double madeAt = 0.0;
        std::wstring name;
        std::uint64_t bytes = 0;
        auto operator<=>(const EarlyTake&) const = default;
    };
    // The entries of the catalog past the grace, in the order a full cache lets them go:
    // superseded ones first, then the oldest. Owned ones are still among them.
    std::vector<EarlyTake> earlyTakes() const;
    // Under the lock, the cache full with nothing due: chooses the fewest early takes, in their
    // order, that make room for the clip, and takes them out; one batch at most. It passes over
    // those known to be owned and those in held, and adds to them those it finds owned or held.
    // Nothing goes when the takes cannot make room; a take found held on the way leaves those
    // already taken out gone. How many went.
    std::size_t makeWay(std::uint64_t clipBytes, std::set<std::wstring>& held,
                        DoomedFolders& doomed);
    // Whether the early takes would make room if every owner let go.
    bool ownersStandInTheWay(std::uint64_t clipBytes) const;
    // Without the cache lock: forgets the known owners that have let go since.
    void askKnownOwnersAgain();
    // Adds the doomed entry folders of the last listing, to be deleted after the lock; false when
    // there are none.
    bool addListedDoomed(DoomedFolders& doomed) const;
    // Whether the session's clips with this one would pass its share of the cache.
    bool overShare(std::uint64_t clipBytes, const ClipGeneration& generation) const;
    struct DueItem {
        std::wstring name;
        bool temporary = false;
    };
    // What a sweep would take out, decided on the catalog as last listed, and the counts so far.
    struct SweepPlan {
        std::vector<DueItem> due;
        SweepResult result;
    };

    class SweepSteps;
    SweepResult sweepInBatches(SweepCounts counts, const SweepYield& shouldYield);
    SweepPlan planSweep(SweepCounts counts) const;
    // Takes the due items out in batches, each under one hold of the lock, counting them, and
    // deletes each batch after releasing it; to the end, or until steps says stop. Adds the
    // folders it could not delete to left.
    void takeOutDue(SweepPlan& plan, SweepSteps& steps, std::vector<std::wstring>& left);
    // Tries once more the doomed folders a sweep could not delete, now that it is done with them.
    static void removeLeftDoomed(const std::vector<std::wstring>& left);
    // Takes the next batch out under one hold of the lock; false when the lock could not be had.
    bool takeOutBatch(SweepPlan& plan, std::size_t& next, DoomedFolders& doomed);
    // The caller holds the lock: takes out the batch that starts at next, and moves next past it.
    void takeOutHeldBatch(SweepPlan& plan, std::size_t& next, DoomedFolders& doomed);
    // Whether the entry is due by what is on disk now; nothing when it is gone.
    std::optional<bool> dueOnDisk(const std::wstring& name) const;
    std::optional<CacheLock> lockOrNothing() const;
    bool ownerLockHeld(const std::wstring& name) const;
    enum class TakeOut { Done, Gone, Held };
    // Under the lock: renames an item out of the cache for deletion after the lock.
    TakeOut takeOut(const std::wstring& name, DoomedFolders& doomed);

    std::wstring rootFolder_;
    std::wstring entriesFolder_;
    HostLimits limits_;
    const Clock* clock_;
    Random* random_;
    // A batch ends after this many items or once the lock has been held this long, whichever
    // comes first: each item costs a lock try and a rename, and on a slow disk a fixed count would
    // keep other hosts' publishes waiting for many times the usual hold.
    static constexpr std::size_t sweepBatchItems = 32;
    static constexpr auto sweepBatchHold = std::chrono::milliseconds(20);

    std::map<std::string, CacheEntry> held_;
    // Entries whose owner lock another process held when a full publish asked: each is asked once,
    // not on every walk, and asked again (without the cache lock) only when nothing else can make
    // room.
    std::set<std::wstring> knownOwned_;
    bool cleanUpDue_ = false;
    mutable EntryCatalog catalog_;
    mutable CacheLock::Instant lockReleasedAt_{};
    std::unique_ptr<StagingWorker> stager_ = std::make_unique<StagingWorker>();
};

} // namespace pellarin
