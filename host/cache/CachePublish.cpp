#include "host/cache/CacheFailure.h"
#include "host/cache/CacheNames.h"
#include "host/cache/ClipCache.h"
#include "host/cache/EntryRecordText.h"
#include "host/naming/HandoffFileName.h"
#include "lib/files/FileFailure.h"
#include "lib/files/Files.h"
#include "lib/system/WideText.h"
#include "lib/text/Hex.h"

#include <algorithm>
#include <exception>
#include <map>
#include <optional>
#include <system_error>
#include <thread>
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
// rename. A full cache takes out the first batch of what is due under the same hold and the entry
// goes in as soon as there is room; the rest that is due is taken out in further holds before
// publish returns, as a sweep would. A cache with nothing due gives way at once.
CacheEntry ClipCache::publishOnce(const PublishRequest& request, const ClipCheck& check) {
    StagedEntry staged;
    stageWhileChecking(request, staged, check);
    const std::uint64_t clipBytes = request.clip.size();
    usage();
    SweepPlan plan;
    std::optional<CacheEntry> committed;
    {
        DoomedFolders doomed;
        const CacheLock held = lock();
        if (!overCapacity(usage(), clipBytes, limits_)) {
            return commitEntry(staged);
        }
        plan = planSweep(SweepCounts::DueOnly);
        // However the clock stands against the file times, this publish's own folder stays.
        std::erase_if(plan.due, [&](const DueItem& item) {
            return item.temporary && entriesFolder_ + L"\\" + item.name == staged.temporary;
        });
        if (plan.due.empty()) {
            return commitMakingWay(staged, doomed);
        }
        std::size_t next = 0;
        takeOutHeldBatch(plan, next, doomed);
        plan.due.erase(plan.due.begin(), plan.due.begin() + static_cast<std::ptrdiff_t>(next));
        if (!overCapacity(catalog_.usage(), clipBytes, limits_)) {
            committed.emplace(commitEntry(staged));
        } else if (plan.due.empty()) {
            return commitMakingWay(staged, doomed);
        }
    }
    takeOutDue(plan);
    if (committed) {
        return std::move(*committed);
    }
    DoomedFolders doomed;
    const CacheLock held = lock();
    if (!overCapacity(usage(), clipBytes, limits_)) {
        return commitEntry(staged);
    }
    return commitMakingWay(staged, doomed);
}

CacheEntry ClipCache::commitMakingWay(StagedEntry& staged, DoomedFolders& doomed) {
    const auto clipBytes = static_cast<std::uint64_t>(staged.entry.record.byteLength);
    giveWay(clipBytes, doomed);
    if (overCapacity(catalog_.usage(), clipBytes, limits_)) {
        throw CacheFailure(cacheFullCode, cacheFullWord);
    }
    return commitEntry(staged);
}
// The newest generation of each clip is what a user may still drag; older ones that nobody owns
// go first, oldest first.
void ClipCache::giveWay(std::uint64_t clipBytes, DoomedFolders& doomed) {
    std::map<std::string, std::int64_t> newest;
    for (const auto& [name, entry] : catalog_.entries()) {
        if (entry.record && entry.record->clip) {
            std::int64_t& generation = newest[entry.record->clip->clipId];
            generation = std::max(generation, entry.record->clip->generation);
        }
    }
    std::vector<std::pair<double, std::wstring>> superseded;
    for (const auto& [name, entry] : catalog_.entries()) {
        if (entry.record && entry.record->clip &&
            entry.record->clip->generation < newest[entry.record->clip->clipId]) {
            superseded.emplace_back(entry.record->createdAt, name);
        }
    }
    std::sort(superseded.begin(), superseded.end());
    for (const auto& [createdAt, name] : superseded) {
        if (!overCapacity(catalog_.usage(), clipBytes, limits_)) {
            return;
        }
        if (!ownerLockHeld(name)) {
            takeOut(name, doomed);
        }
    }
}

ClipCache::StagedEntry::~StagedEntry() {
    if (!temporary.empty()) {
        files::removeTree(temporary);
    }
}

// The stager is joined before staged can go, on every path; without a thread to spare the two
// run one after the other.
void ClipCache::stageWhileChecking(const PublishRequest& request, StagedEntry& staged,
                                   const ClipCheck& check) {
    if (!check) {
        stageEntry(request, staged);
        return;
    }
    std::exception_ptr stagingFailure;
    const auto stage = [&]() noexcept {
        try {
            stageEntry(request, staged);
        } catch (...) {
            stagingFailure = std::current_exception();
        }
    };
    {
        std::optional<std::jthread> stager;
        try {
            stager.emplace(stage);
        } catch (const std::system_error&) {
            stage();
        }
        check();
    }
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
