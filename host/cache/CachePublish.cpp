#include "host/cache/CacheFailure.h"
#include "host/cache/CacheNames.h"
#include "host/cache/ClipCache.h"
#include "host/cache/EntryRecordText.h"
#include "host/cache/Retention.h"
#include "host/naming/HandoffFileName.h"
#include "lib/files/FileFailure.h"
#include "lib/files/Files.h"
#include "lib/system/SystemClock.h"
#include "lib/system/WideText.h"
#include "lib/text/Hex.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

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

CacheUsage without(CacheUsage usage, std::uint64_t bytes) {
    --usage.entries;
    usage.bytes -= std::min(usage.bytes, bytes);
    return usage;
}

// The takes, in their order, that make room for the clip, each of them needed: the first ones
// that suffice, less any that the others make room without (looked at from the last), so that
// small entries that come first do not go when one large one makes the room. Nothing when all of
// them together do not.
template <typename Take>
std::optional<std::vector<Take>> chooseTakes(const std::vector<Take>& takes, CacheUsage usage,
                                             std::uint64_t clipBytes, const HostLimits& limits) {
    std::vector<Take> chosen;
    for (const Take& take : takes) {
        if (!overCapacity(usage, clipBytes, limits)) {
            break;
        }
        chosen.push_back(take);
        usage = without(usage, take.bytes);
    }
    if (overCapacity(usage, clipBytes, limits)) {
        return std::nullopt;
    }
    for (std::size_t i = chosen.size(); i-- > 0;) {
        const CacheUsage kept{usage.entries + 1, usage.bytes + chosen[i].bytes};
        if (!overCapacity(kept, clipBytes, limits)) {
            usage = kept;
            chosen.erase(chosen.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
    return chosen;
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
                              std::optional<double> retainUntil,
                              std::optional<ClipGeneration> generation, const ClipCheck& check) {
    const PublishRequest request{clip,  suggestedName, sha256,
                                 state, retainUntil,   std::move(generation)};
    try {
        return publishOnce(request, check);
    } catch (const CacheFailure&) {
        if (!foldersMissing()) {
            throw;
        }
    }
    // Someone deleted the cache under this running host: make it again, as opening does. The
    // check has passed by now.
    makeFolders();
    return publishOnce(request, {});
}

// The entry is written before the lock is taken, and the records of entries that other hosts added
// are read then too, so that under the lock the count costs at most a listing and the entry only a
// rename. A full cache takes out one batch of what is due per hold of the lock and deletes it once
// the lock is let go; the count taken again under the next hold sees what really went (a folder
// that something holds still counts). With nothing due left, it makes way under one hold; when
// only owners it found before stand in the way, it asks them again without the lock, once. The
// entry goes in as soon as there is room; what is still due is left for a sweep (cleanUpDue).
CacheEntry ClipCache::publishOnce(const PublishRequest& request, const ClipCheck& check) {
    StagedEntry staged;
    stageWhileChecking(request, staged, check);
    const std::uint64_t clipBytes = request.clip.size();
    usage();
    std::optional<SweepPlan> plan;
    std::size_t next = 0;
    bool firstRound = true;
    std::set<std::wstring> heldTakes;
    bool askOwners = false;
    bool ownersAsked = false;
    for (;;) {
        if (std::exchange(askOwners, false)) {
            askKnownOwnersAgain();
            ownersAsked = true;
        }
        DoomedFolders doomed;
        const CacheLock held = lock();
        for (;;) {
            if (!overCapacity(usage(), clipBytes, limits_)) {
                CacheEntry entry = commitEntry(staged);
                cleanUpDue_ = cleanUpDue_ || (plan && next < plan->due.size());
                return entry;
            }
            if (!plan) {
                plan = planSweep(SweepCounts::DueOnly);
                // However the clock stands against the file times, this publish's own folder
                // stays.
                std::erase_if(plan->due, [&](const DueItem& item) {
                    return item.temporary && entriesFolder_ + L"\\" + item.name == staged.temporary;
                });
            }
            const SweepResult before = plan->result;
            // Doomed folders that an earlier hold left on disk may have been let go since.
            bool tookOut = std::exchange(firstRound, false) && addListedDoomed(doomed);
            if (next < plan->due.size()) {
                takeOutHeldBatch(*plan, next, doomed);
            }
            tookOut = tookOut || plan->result.deleted + plan->result.temporariesDeleted >
                                     before.deleted + before.temporariesDeleted;
            if (tookOut || next < plan->due.size()) {
                break;
            }
            // Nothing due is left. Making way takes out a few entries: they are deleted under
            // this hold, so that the count right after sees what really went.
            if (makeWay(clipBytes, heldTakes, doomed) > 0) {
                doomed.removeUntil([] { return false; });
                continue;
            }
            if (ownersAsked || !ownersStandInTheWay(clipBytes)) {
                throw CacheFailure(cacheFullCode, cacheFullWord);
            }
            askOwners = true;
            break;
        }
    }
}

bool ClipCache::addListedDoomed(DoomedFolders& doomed) const {
    bool any = false;
    for (const files::DirectoryEntry& item : catalog_.others()) {
        if (isDoomedEntryName(toUtf8(item.name))) {
            doomed.add(entriesFolder_ + L"\\" + item.name);
            any = true;
        }
    }
    return any;
}

// Retention stays as it is while there is room. A full cache lets unowned entries go early, but
// never one made within the grace, superseded or not: a clip prepared for a drag must be there
// when the drop comes, and "superseded" rests on clip names that web apps choose. Past the grace,
// superseded ones (another entry of their clip was made later) go first, then the oldest.
std::vector<ClipCache::EarlyTake> ClipCache::earlyTakes() const {
    const double now = clock_->unixSeconds();
    // Generation counters start again when a web app reloads: the entry made last is the newest,
    // and the generation only orders entries made within one clock reading.
    std::map<std::string, std::pair<double, std::int64_t>> newest;
    for (const auto& [name, entry] : catalog_.entries()) {
        if (entry.record && entry.record->clip) {
            const std::pair made{entry.record->createdAt, entry.record->clip->generation};
            const auto [found, added] = newest.emplace(entry.record->clip->clipId, made);
            found->second = std::max(found->second, made);
        }
    }
    std::vector<EarlyTake> takes;
    for (const auto& [name, entry] : catalog_.entries()) {
        const auto& record = entry.record;
        const double madeAt =
            record ? record->createdAt : fileTimeToUnixSeconds(entry.folderWrittenAt);
        const bool pastGrace = now - madeAt > fullCacheGraceSeconds;
        if (!pastGrace) {
            continue;
        }
        const bool superseded =
            record && record->clip &&
            std::pair{record->createdAt, record->clip->generation} < newest[record->clip->clipId];
        const std::uint64_t bytes =
            record && record->byteLength > 0 ? static_cast<std::uint64_t>(record->byteLength) : 0;
        takes.push_back({!superseded, madeAt, name, bytes});
    }
    std::sort(takes.begin(), takes.end());
    return takes;
}

bool ClipCache::ownersStandInTheWay(std::uint64_t clipBytes) const {
    const std::vector<EarlyTake> takes = earlyTakes();
    const bool anyKnown = std::any_of(takes.begin(), takes.end(), [&](const EarlyTake& take) {
        return knownOwned_.contains(take.name);
    });
    return anyKnown && chooseTakes(takes, catalog_.usage(), clipBytes, limits_).has_value();
}

void ClipCache::askKnownOwnersAgain() {
    std::erase_if(knownOwned_, [&](const std::wstring& name) { return !ownerLockHeld(name); });
}

// Owner locks are asked right before each take, and those found held are remembered, so that
// however many entries live owners keep, each costs one probe per process and none counts against
// the batch. A take that turns out owned or held is passed over and the choice made again. What
// was renamed out stays out even when the others then cannot make room: another host's sweep may
// already be deleting it without the lock, and renaming it back would bring back a torn entry.
std::size_t ClipCache::makeWay(std::uint64_t clipBytes, std::set<std::wstring>& held,
                               DoomedFolders& doomed) {
    std::erase_if(knownOwned_,
                  [&](const std::wstring& name) { return !catalog_.entries().contains(name); });
    std::vector<EarlyTake> takes = earlyTakes();
    std::erase_if(takes, [&](const EarlyTake& take) {
        return held.contains(take.name) || knownOwned_.contains(take.name);
    });
    CacheUsage left = catalog_.usage();
    std::size_t renamed = 0;
    std::size_t gone = 0;
    const auto until = std::chrono::steady_clock::now() + sweepBatchHold;
    const auto batchOver = [&] {
        return renamed > 0 &&
               (renamed == sweepBatchItems || std::chrono::steady_clock::now() >= until);
    };
    while (overCapacity(left, clipBytes, limits_) && !batchOver()) {
        const std::optional<std::vector<EarlyTake>> chosen =
            chooseTakes(takes, left, clipBytes, limits_);
        if (!chosen) {
            break;
        }
        for (const EarlyTake& take : *chosen) {
            if (batchOver()) {
                break;
            }
            std::erase_if(takes, [&](const EarlyTake& other) { return other.name == take.name; });
            if (ownerLockHeld(take.name)) {
                knownOwned_.insert(take.name);
                break;
            }
            const TakeOut outcome = takeOut(take.name, doomed);
            if (outcome == TakeOut::Held) {
                held.insert(take.name);
                break;
            }
            ++(outcome == TakeOut::Done ? renamed : gone);
            left = without(left, take.bytes);
        }
    }
    return renamed + gone;
}

ClipCache::StagedEntry::~StagedEntry() {
    if (!temporary.empty()) {
        files::removeTree(temporary);
    }
}

void ClipCache::stageWhileChecking(const PublishRequest& request, StagedEntry& staged,
                                   const ClipCheck& check) {
    if (!check) {
        stageEntry(request, staged);
        return;
    }
    std::exception_ptr stagingFailure;
    auto stage = [&]() noexcept {
        try {
            stageEntry(request, staged);
        } catch (...) {
            stagingFailure = std::current_exception();
        }
    };
    stager_->runBeside(stage, check);
    if (stagingFailure) {
        std::rethrow_exception(stagingFailure);
    }
}

void ClipCache::stageEntry(const PublishRequest& request, StagedEntry& staged) {
    CacheEntry& entry = staged.entry;
    entry.preparedId = toHex(random_->bytes(16));
    entry.folder = entriesFolder_ + L"\\" + toUtf16(entry.preparedId);
    if (entry.folder.size() + entryPathReserve > limits_.maxPathLength) {
        throw CacheFailure(cacheErrorCode, pathTooLongWord);
    }
    const std::string fileName = makeHandoffFileName(
        request.suggestedName, limits_.maxPathLength - (entry.folder.size() + fileNameReserve));
    const std::wstring wideFileName = toUtf16(fileName);
    entry.filePath = entry.folder + L"\\" + wideFileName;

    const std::wstring temporary =
        entriesFolder_ + L"\\" + toUtf16(std::string(temporaryPrefix) + toHex(random_->bytes(8)));
    if (!files::createDirectory(temporary)) {
        throw CacheFailure(cacheErrorCode, makeFolderWord);
    }
    staged.temporary = temporary;

    const double now = clock_->unixSeconds();
    entry.record = EntryRecord{1,
                               entry.preparedId,
                               request.state,
                               fileName,
                               static_cast<std::int64_t>(request.clip.size()),
                               std::string(request.sha256),
                               now,
                               now,
                               request.retainUntil,
                               request.generation};
    try {
        writeEntryFiles(temporary, wideFileName, request.clip, entry.record);
    } catch (const files::FileFailure& failure) {
        throw CacheFailure(cacheErrorCode, failure.word());
    }
}

CacheEntry ClipCache::commitEntry(StagedEntry& staged) {
    CacheEntry& entry = staged.entry;
    try {
        files::renameNoReplace(staged.temporary, entry.folder);
    } catch (const files::FileFailure& failure) {
        throw CacheFailure(cacheErrorCode, failure.word());
    }
    staged.temporary.clear();
    entry.ownerLock =
        files::openLockFile(entry.folder + L"\\" + std::wstring(ownerLockName), false);
    if (!files::tryLockExclusive(entry.ownerLock)) {
        throw CacheFailure(cacheErrorCode, ownerLockWord);
    }
    return std::move(entry);
}

} // namespace pellarin
