#include "host/cache/CacheNames.h"
#include "host/cache/ClipCache.h"
#include "host/cache/EntryRecordFile.h"
#include "host/cache/Retention.h"
#include "lib/files/Files.h"
#include "lib/system/SystemClock.h"
#include "lib/system/WideText.h"

#include <algorithm>
#include <chrono>
#include <iterator>
#include <utility>

namespace pellarin {
// Asks shouldYield before each step but the first.
class ClipCache::SweepSteps {
public:
    explicit SweepSteps(SweepYield shouldYield) : shouldYield_(std::move(shouldYield)) {}

    bool stopBeforeNext() {
        if (!begun_) {
            begun_ = true;
            return false;
        }
        return shouldYield_ && shouldYield_();
    }

private:
    SweepYield shouldYield_;
    bool begun_ = false;
};

SweepResult ClipCache::sweep(SweepCounts counts) {
    return sweepInBatches(counts, {});
}

SweepResult ClipCache::sweepIfFree(SweepCounts counts, const SweepYield& shouldYield) {
    if (!tryLock()) {
        SweepResult skipped;
        skipped.skipped = true;
        return skipped;
    }
    return sweepInBatches(counts, shouldYield);
}

SweepResult ClipCache::sweepInBatches(SweepCounts counts, const SweepYield& shouldYield) {
    SweepSteps steps(shouldYield);
    catalog_.refresh(entriesFolder_, clock_->unixSeconds(), false);
    std::vector<std::wstring> left;
    for (const files::DirectoryEntry& item : catalog_.others()) {
        if (!isDoomedName(toUtf8(item.name))) {
            continue;
        }
        if (steps.stopBeforeNext()) {
            SweepResult stopped;
            stopped.stopped = true;
            return stopped;
        }
        std::wstring folder = entriesFolder_ + L"\\" + item.name;
        if (!removeDoomedFolder(folder)) {
            left.push_back(std::move(folder));
        }
    }
    SweepPlan plan = planSweep(counts);
    takeOutDue(plan, steps, left);
    if (!plan.result.stopped) {
        removeLeftDoomed(left);
    }
    cleanUpDue_ = cleanUpDue_ && plan.result.stopped;
    return plan.result;
}

// A doomed folder that did not go was held by another host for the moment it listed the folder or
// read a record in it, or is held by a program. It is tried again once this sweep is done with
// the cache, and nothing looks into a folder after a refusal, so two hosts never keep refusing
// each other: of two hosts taking a folder apart, the one that tries last meets no handle of the
// other's. One that a program holds stays, counted, for a later sweep.
void ClipCache::removeLeftDoomed(const std::vector<std::wstring>& left) {
    for (const std::wstring& folder : left) {
        removeDoomedFolder(folder);
    }
}

// A temporary that is due was left by a publish that ended long ago, and each due entry's record
// is read again before it goes, so deciding needs no lock. Owner locks do: a publisher takes the
// new entry's only after renaming it into place, under the cache lock.
ClipCache::SweepPlan ClipCache::planSweep(SweepCounts counts) const {
    const double now = clock_->unixSeconds();
    SweepPlan plan;
    for (const files::DirectoryEntry& item : catalog_.others()) {
        if (isTemporaryName(toUtf8(item.name)) &&
            isDue(temporaryRemovalTime(fileTimeToUnixSeconds(item.lastWriteTime), limits_), now)) {
            plan.due.push_back({item.name, true});
        }
    }
    for (const auto& [name, entry] : catalog_.entries()) {
        const double removal =
            entryRemovalTime(entry.record, fileTimeToUnixSeconds(entry.folderWrittenAt), limits_);
        if (isDue(removal, now)) {
            plan.due.push_back({name, false});
        } else if (counts == SweepCounts::Exact && ownerLockHeld(name)) {
            ++plan.result.owned;
        } else {
            ++plan.result.kept;
        }
    }
    return plan;
}

// Between batches other hosts publish; a batch waits for them as a publish would.
void ClipCache::takeOutDue(SweepPlan& plan, SweepSteps& steps, std::vector<std::wstring>& left) {
    for (std::size_t next = 0; next < plan.due.size();) {
        if (steps.stopBeforeNext()) {
            plan.result.stopped = true;
            return;
        }
        DoomedFolders doomed;
        if (!takeOutBatch(plan, next, doomed)) {
            return;
        }
        const bool finished = doomed.removeUntil([&steps] { return steps.stopBeforeNext(); });
        std::ranges::move(doomed.takeLeft(), std::back_inserter(left));
        if (!finished) {
            plan.result.stopped = true;
            return;
        }
    }
}

bool ClipCache::takeOutBatch(SweepPlan& plan, std::size_t& next, DoomedFolders& doomed) {
    const std::optional<CacheLock> held = lockOrNothing();
    if (!held) {
        return false;
    }
    takeOutHeldBatch(plan, next, doomed);
    return true;
}

void ClipCache::takeOutHeldBatch(SweepPlan& plan, std::size_t& next, DoomedFolders& doomed) {
    const auto until = std::chrono::steady_clock::now() + sweepBatchHold;
    const std::size_t end = std::min(next + sweepBatchItems, plan.due.size());
    while (next < end) {
        const DueItem& item = plan.due[next++];
        if (item.temporary) {
            plan.result.temporariesDeleted += takeOut(item.name, doomed) == TakeOut::Done ? 1 : 0;
        } else if (ownerLockHeld(item.name)) {
            ++plan.result.owned;
        } else if (const std::optional<bool> due = dueOnDisk(item.name); due) {
            if (!*due) {
                ++plan.result.kept;
            } else {
                switch (takeOut(item.name, doomed)) {
                case TakeOut::Done:
                    ++plan.result.deleted;
                    break;
                case TakeOut::Held:
                    ++plan.result.held;
                    break;
                case TakeOut::Gone:
                    break;
                }
            }
        }
        if (std::chrono::steady_clock::now() >= until) {
            return;
        }
    }
}

// The plan may rest on a record read long ago, and one rewritten in place leaves every folder
// time as it was: what is deleted is decided on the record as it is now.
std::optional<bool> ClipCache::dueOnDisk(const std::wstring& name) const {
    const std::wstring folder = entriesFolder_ + L"\\" + name;
    const std::optional<files::FileStatus> status = files::fileStatus(folder);
    if (!status) {
        return std::nullopt;
    }
    const double removal = entryRemovalTime(readEntryRecord(folder),
                                            fileTimeToUnixSeconds(status->lastWriteTime), limits_);
    return isDue(removal, clock_->unixSeconds());
}

} // namespace pellarin
