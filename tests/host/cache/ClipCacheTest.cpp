#include "host/cache/ClipCache.h"

#include "host/cache/CacheFailure.h"
#include "host/cache/CacheNames.h"
#include "host/cache/CacheRoot.h"
#include "host/cache/EntryRecordFile.h"
#include "host/cache/EntryRecordText.h"
#include "host/cache/Retention.h"
#include "lib/files/Files.h"
#include "lib/files/MutationFaults.h"
#include "lib/system/SystemClock.h"
#include "lib/system/WideText.h"
#include "lib/system/WindowsCompat.h"
#include "tests/host/support/FakeSources.h"
#include "tests/lib/files/TempFolder.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <limits>

namespace pellarin {
namespace {

using files::TempFolder;
using testing::CountingRandom;
using testing::FakeClock;

const std::string someDigest(64, 'c');

Bytes clipOf(std::size_t size) {
    return Bytes(size, 0x4d);
}

std::string entryId(int number) {
    char text[33];
    std::snprintf(text, sizeof text, "%032x", number);
    return text;
}

std::string textOf(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

template <typename Work> CacheFailure cacheFailureOf(Work work) {
    try {
        work();
    } catch (const CacheFailure& failure) {
        return failure;
    }
    ADD_FAILURE() << "no CacheFailure";
    return CacheFailure(99, "none");
}

std::vector<std::wstring> namesIn(const std::wstring& folder) {
    std::vector<std::wstring> names;
    for (const files::DirectoryEntry& entry : files::listDirectory(folder)) {
        names.push_back(entry.name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool hasTemporary(const std::wstring& entriesFolder) {
    const auto names = namesIn(entriesFolder);
    return std::any_of(names.begin(), names.end(),
                       [](const std::wstring& name) { return name.starts_with(L".tmp-"); });
}

// One cache in a fresh folder, with a hand-set clock.
struct CacheFixture {
    explicit CacheFixture(HostLimits limits = {})
        : cache(ClipCache::open(folder / L"Product\\Cache", limits, clock, random)) {}

    // An entry folder as another process would have left it: a record text (none when empty),
    // and owner.lock when asked.
    std::wstring addEntry(const std::string& id, const std::string& record, bool ownerLock = true) {
        const std::wstring path = cache.entriesFolder() + L"\\" + toUtf16(id);
        CreateDirectoryW(path.c_str(), nullptr);
        if (!record.empty()) {
            files::writeNewFile(path + L"\\entry.json", asBytes(record));
        }
        if (ownerLock) {
            files::writeNewFile(path + L"\\owner.lock", {});
        }
        return path;
    }

    std::wstring addEntry(const std::string& id, EntryState state, double touchedAt,
                          std::optional<double> retainUntil, std::int64_t byteLength = 10) {
        EntryRecord record;
        record.preparedId = id;
        record.state = state;
        record.fileName = "a.mid";
        record.byteLength = byteLength;
        record.sha256 = someDigest;
        record.createdAt = record.touchedAt = touchedAt;
        record.retainUntil = retainUntil;
        return addEntry(id, encodeEntryRecord(record));
    }

    double writtenAt(const std::wstring& path) const {
        return fileTimeToUnixSeconds(files::fileStatus(path).value().lastWriteTime);
    }

    TempFolder folder;
    FakeClock clock;
    CountingRandom random;
    ClipCache cache;
};

TEST(EntryRecordFile, ReadsARecordOfAtMost64KiB) {
    CacheFixture fixture;
    EntryRecord record;
    record.preparedId = entryId(1);
    const std::string text = encodeEntryRecord(record);
    for (const std::size_t size : {std::size_t{65536}, std::size_t{65537}}) {
        const std::string id = entryId(static_cast<int>(size));
        const std::wstring folder =
            fixture.addEntry(id, text + std::string(size - text.size(), ' '));
        EXPECT_EQ(readEntryRecord(folder).has_value(), size == 65536) << size;
    }
    const std::wstring folder = fixture.addEntry(entryId(2), "");
    CreateDirectoryW((folder + L"\\entry.json").c_str(), nullptr);
    EXPECT_FALSE(readEntryRecord(folder));
    EXPECT_FALSE(readEntryRecord(fixture.folder / L"missing"));
}

TEST(CacheRoot, LivesUnderLocalAppDataInTheNormalProductFolder) {
    const std::wstring root = cacheRootFolder();
    EXPECT_TRUE(root.ends_with(L"\\AppData\\Local\\Pellarin Bridge\\Cache")) << toUtf8(root);
}

TEST(CacheOpen, MakesTheRootAndEntriesFoldersAndRefusesOddRoots) {
    CacheFixture fixture;
    EXPECT_EQ(fixture.cache.entriesFolder(), fixture.cache.rootFolder() + L"\\entries");
    EXPECT_EQ(namesIn(fixture.cache.rootFolder()), std::vector<std::wstring>{L"entries"});
    ClipCache::open(fixture.cache.rootFolder(), {}, fixture.clock, fixture.random);

    files::writeNewFile(fixture.folder / L"file", asBytes("x"));
    struct Case {
        std::wstring root;
        const char* text;
    };
    const Case cases[] = {
        {fixture.folder / L"file", "not-a-private-directory"},
        {fixture.folder / L"a\\b\\Cache", "mkdir"},
    };
    for (const Case& c : cases) {
        const CacheFailure failure =
            cacheFailureOf([&] { ClipCache::open(c.root, {}, fixture.clock, fixture.random); });
        EXPECT_EQ(failure.code(), cacheErrorCode);
        EXPECT_STREQ(failure.what(), c.text);
    }
}

TEST(CacheLockTest, OneHolderAtATimeAndBusyAfterTheTimeout) {
    HostLimits limits;
    limits.cacheLockTimeoutSeconds = 0.3;
    CacheFixture fixture(limits);
    const std::wstring lockPath = fixture.cache.rootFolder() + L"\\cache.lock";
    files::writeNewFile(lockPath, asBytes("left by someone"));
    {
        const CacheLock held = fixture.cache.lock();
        EXPECT_FALSE(fixture.cache.tryLock());
        const auto start = std::chrono::steady_clock::now();
        const CacheFailure busy = cacheFailureOf([&] { fixture.cache.lock(); });
        const std::chrono::duration<double> waited = std::chrono::steady_clock::now() - start;
        EXPECT_STREQ(busy.what(), "cache-busy");
        EXPECT_EQ(busy.code(), cacheErrorCode);
        EXPECT_GE(waited.count(), 0.3);
        const SweepResult skipped = fixture.cache.sweepIfFree();
        EXPECT_TRUE(skipped.skipped);
    }
    EXPECT_TRUE(fixture.cache.tryLock());
    EXPECT_FALSE(fixture.cache.sweepIfFree().skipped);
    EXPECT_EQ(textOf(files::readSmallFile(lockPath, 100).value()), "left by someone");
}

// Hosts that wait try once every 5 ms; a cache that took the lock straight back after letting it
// go would win nearly every hand-over. Only a lower bound: a busy machine only makes it longer.
TEST(CacheLockTest, TakingTheLockBackRightAfterLettingItGoGivesWaitersTwoRetrySteps) {
    CacheFixture fixture;
    for (const bool tryFirst : {false, true}) {
        if (tryFirst) {
            ASSERT_TRUE(fixture.cache.tryLock());
        } else {
            const CacheLock held = fixture.cache.lock();
        }
        const auto released = std::chrono::steady_clock::now();
        const CacheLock again = fixture.cache.lock();
        EXPECT_GE(std::chrono::steady_clock::now() - released, std::chrono::milliseconds(10));
    }
}

TEST(Publish, MakesOneCompleteOwnedEntry) {
    CacheFixture fixture;
    const Bytes clip = clipOf(3 * 1048576 + 7);
    CacheEntry entry =
        fixture.cache.publish(clip, "song", someDigest, EntryState::Published, 1700086400.0);
    EXPECT_EQ(entry.preparedId, "000102030405060708090a0b0c0d0e0f");
    EXPECT_EQ(entry.folder, fixture.cache.entriesFolder() + L"\\" + toUtf16(entry.preparedId));
    EXPECT_EQ(entry.filePath, entry.folder + L"\\song.mid");
    EXPECT_EQ(namesIn(entry.folder),
              (std::vector<std::wstring>{L"entry.json", L"owner.lock", L"song.mid"}));
    EXPECT_EQ(namesIn(fixture.cache.entriesFolder()),
              std::vector<std::wstring>{toUtf16(entry.preparedId)});
    EXPECT_EQ(files::readSmallFile(entry.filePath, 1u << 30), clip);
    EXPECT_EQ(files::readSmallFile(entry.folder + L"\\owner.lock", 10), Bytes{});

    const EntryRecord& record = entry.record;
    EXPECT_EQ(record.version, 1);
    EXPECT_EQ(record.preparedId, entry.preparedId);
    EXPECT_EQ(record.fileName, "song.mid");
    EXPECT_EQ(record.byteLength, static_cast<std::int64_t>(clip.size()));
    EXPECT_EQ(record.sha256, someDigest);
    EXPECT_EQ(record.createdAt, 1700000000.0);
    EXPECT_EQ(record.touchedAt, 1700000000.0);
    EXPECT_EQ(record.retainUntil, 1700086400.0);
    EXPECT_EQ(textOf(files::readSmallFile(entry.folder + L"\\entry.json", 65536).value()),
              encodeEntryRecord(record));

    const files::UniqueHandle other = files::openLockFile(entry.folder + L"\\owner.lock", false);
    EXPECT_FALSE(files::tryLockExclusive(other));
    ClipCache::releaseOwner(entry);
    EXPECT_FALSE(entry.ownerLock.valid());
    EXPECT_TRUE(files::tryLockExclusive(other));
    EXPECT_TRUE(files::fileStatus(entry.filePath));
}

TEST(Publish, FullAtTheEntryLimitUnlessASweepMakesRoom) {
    CacheFixture fixture;
    for (int i = 0; i < 1023; ++i) {
        fixture.addEntry(entryId(i), "");
    }
    EXPECT_EQ(fixture.cache.usage().entries, 1023u);
    fixture.cache.publish(clipOf(10), "song", someDigest, EntryState::Published, std::nullopt);
    EXPECT_EQ(fixture.cache.usage().entries, 1024u);

    const CacheFailure full = cacheFailureOf([&] {
        fixture.cache.publish(clipOf(10), "song", someDigest, EntryState::Published, std::nullopt);
    });
    EXPECT_EQ(full.code(), cacheFullCode);
    EXPECT_STREQ(full.what(), "full");
    EXPECT_EQ(fixture.cache.usage().entries, 1024u);
    EXPECT_FALSE(hasTemporary(fixture.cache.entriesFolder()));

    // Folders without a usable entry.json are dated by their last write: a day later they go,
    // and so does the unowned entry published above. The clip goes in after the first batch; the
    // rest is left for the sweep that follows the answer.
    fixture.clock.set(
        fixture.writtenAt(fixture.cache.entriesFolder() + L"\\" + toUtf16(entryId(0))) + 86400.0 +
        3600.0);
    EXPECT_FALSE(fixture.cache.cleanUpDue());
    fixture.cache.publish(clipOf(10), "song", someDigest, EntryState::Published, std::nullopt);
    EXPECT_LT(fixture.cache.usage().entries, 1024u);
    EXPECT_TRUE(fixture.cache.cleanUpDue());
    fixture.cache.sweep();
    EXPECT_FALSE(fixture.cache.cleanUpDue());
    EXPECT_EQ(fixture.cache.usage().entries, 1u);
}

TEST(Publish, FullAtTheByteLimit) {
    const std::uint64_t limit = 268435456;
    for (const std::uint64_t clip : {std::uint64_t{100}, std::uint64_t{101}}) {
        CacheFixture fixture;
        fixture.addEntry(entryId(1), EntryState::Published, fixture.clock.unixSeconds(),
                         std::nullopt, static_cast<std::int64_t>(limit - 100));
        fixture.addEntry(entryId(2), "{broken");
        const CacheUsage before = fixture.cache.usage();
        EXPECT_EQ(before.entries, 2u);
        EXPECT_EQ(before.bytes, limit - 100);
        if (clip == 100) {
            fixture.cache.publish(clipOf(clip), "song", someDigest, EntryState::Published,
                                  std::nullopt);
            EXPECT_EQ(fixture.cache.usage().bytes, limit);
        } else {
            const CacheFailure full = cacheFailureOf([&] {
                fixture.cache.publish(clipOf(clip), "song", someDigest, EntryState::Published,
                                      std::nullopt);
            });
            EXPECT_EQ(full.code(), cacheFullCode);
        }
    }
}

// Entry folders under any of their names.
std::size_t countedFolders(const std::wstring& folder) {
    const auto names = namesIn(folder);
    return static_cast<std::size_t>(std::count_if(names.begin(), names.end(), [](const auto& name) {
        return isEntryName(toUtf8(name)) || isDoomedEntryName(toUtf8(name));
    }));
}

// Windows refuses to rename or delete a folder while a program has a file in it open (a DAW that
// imported the clip): Wine does not, so the fault seam refuses as Windows would. Whatever stays on
// disk counts, and a full cache answers full rather than pass its limit; once nothing holds the
// folder, sweeping or the next publish takes it out.
TEST(Publish, AFolderThatCannotBeTakenOutStillCounts) {
    HostLimits limits;
    limits.maxCacheEntries = 3;
    const double now = 1700000000.0;
    struct Case {
        const char* what;
        files::Mutation refused;
        std::function<void(CacheFixture&)> build; // two entries that stay, and one that may go
    };
    const auto kept = [now](CacheFixture& f) {
        f.addEntry(entryId(1), EntryState::Published, now, now + 86400.0);
        f.addEntry(entryId(2), EntryState::Published, now, now + 86400.0);
    };
    const auto withClip = [now](CacheFixture& f, int id, std::int64_t generation, double madeAt) {
        EntryRecord record;
        record.preparedId = entryId(id);
        record.fileName = "a.mid";
        record.byteLength = 10;
        record.createdAt = record.touchedAt = madeAt;
        record.retainUntil = now + 86400.0;
        record.clip = ClipGeneration{"clip", generation};
        f.addEntry(entryId(id), encodeEntryRecord(record));
    };
    const Case cases[] = {
        {"due, rename refused", files::Mutation::Rename,
         [&](CacheFixture& f) {
             kept(f);
             f.addEntry(entryId(3), EntryState::Published, now - 90000.0, now - 1.0);
         }},
        {"superseded, rename refused", files::Mutation::Rename,
         [&](CacheFixture& f) {
             f.addEntry(entryId(1), EntryState::Published, now, now + 86400.0);
             withClip(f, 2, 7, now - 3600.0);
             withClip(f, 3, 1, now - 1.0); // a restarted counter: made last, so the newest
         }},
        {"doomed, deletion refused", files::Mutation::Delete,
         [&](CacheFixture& f) {
             kept(f);
             f.addEntry(entryId(3), EntryState::Published, now - 90000.0, now - 1.0);
         }},
    };
    for (const Case& c : cases) {
        CacheFixture fixture(limits);
        c.build(fixture);
        const std::wstring entries = fixture.cache.entriesFolder();
        {
            const files::ScopedMutationHook hook([&](files::Mutation mutation) {
                return mutation == c.refused ? 32u : 0u; // ERROR_SHARING_VIOLATION
            });
            const CacheFailure full = cacheFailureOf([&] {
                fixture.cache.publish(clipOf(10), "song", someDigest, EntryState::Published,
                                      now + 86400.0);
            });
            EXPECT_EQ(full.code(), cacheFullCode) << c.what;
            EXPECT_EQ(fixture.cache.usage().entries, 3u) << c.what;
            EXPECT_EQ(countedFolders(entries), 3u) << c.what;
            const SweepResult swept = fixture.cache.sweep();
            EXPECT_EQ(swept.deleted, 0) << c.what;
            EXPECT_EQ(swept.held, c.refused == files::Mutation::Rename && c.what[0] == 'd' ? 1 : 0)
                << c.what;
        }
        // A fresh host counts the same.
        ClipCache fresh =
            ClipCache::open(fixture.cache.rootFolder(), limits, fixture.clock, fixture.random);
        EXPECT_EQ(fresh.usage().entries, 3u) << c.what;

        const CacheEntry entry =
            fixture.cache.publish(clipOf(10), "song", someDigest, EntryState::Published, 2e9);
        fixture.cache.sweep();
        EXPECT_EQ(fixture.cache.usage().entries, 3u) << c.what;
        EXPECT_EQ(countedFolders(entries), 3u) << c.what;
        EXPECT_EQ(fresh.usage().entries, 3u) << c.what;
        EXPECT_FALSE(
            files::fileStatus(entries + L"\\" + toUtf16(entryId(c.what[0] == 's' ? 2 : 3))))
            << c.what;
    }
}

EntryRecord recordOf(const std::string& id, double madeAt, std::optional<ClipGeneration> clip) {
    EntryRecord record;
    record.preparedId = id;
    record.fileName = "a.mid";
    record.byteLength = 10;
    record.sha256 = someDigest;
    record.createdAt = record.touchedAt = madeAt;
    record.retainUntil = madeAt + 86400.0;
    record.clip = std::move(clip);
    return record;
}

// A full cache chooses what it lets go early before it takes anything out: only entries that
// help make room go (one large one rather than the small ones before it), and nothing goes when the
// takes cannot make room, also when one of them turns out held (the fault seam refuses its rename,
// as Windows does while a DAW has the clip open) after another was already taken out.
TEST(Publish, AFullCacheTakesOutOnlyWhatMakesRoom) {
    HostLimits limits;
    limits.maxCacheBytes = 1000;
    const double now = 1700000000.0;
    struct Entry {
        double madeAgo;
        std::int64_t bytes;
    };
    struct Case {
        const char* what;
        std::vector<Entry> entries;
        std::size_t clip;
        bool refuseSecondRename;
        std::vector<int> gone; // indexes into entries
        bool full;
    };
    const Case cases[] = {
        {"one large one makes room",
         {{7300, 10}, {7200, 10}, {900, 500}, {60, 480}},
         400,
         false,
         {2},
         false},
        {"the old ones cannot make room",
         {{7300, 10}, {7200, 10}, {120, 500}, {60, 480}},
         400,
         false,
         {},
         true},
        {"a take turns out held: the one taken out before stays out",
         {{7300, 400}, {7200, 400}, {60, 200}},
         500,
         true,
         {0},
         true},
    };
    for (const Case& c : cases) {
        CacheFixture fixture(limits);
        for (std::size_t i = 0; i < c.entries.size(); ++i) {
            EntryRecord record = recordOf(entryId(static_cast<int>(i) + 1),
                                          now - c.entries[i].madeAgo, std::nullopt);
            record.byteLength = c.entries[i].bytes;
            fixture.addEntry(record.preparedId, encodeEntryRecord(record));
        }
        int renames = 0;
        const files::ScopedMutationHook hook([&](files::Mutation mutation) {
            const bool refused =
                mutation == files::Mutation::Rename && ++renames == 2 && c.refuseSecondRename;
            return refused ? 32u : 0u; // ERROR_SHARING_VIOLATION
        });
        const auto publish = [&] {
            fixture.cache.publish(clipOf(c.clip), "song", someDigest, EntryState::Published,
                                  now + 86400.0);
        };
        if (c.full) {
            EXPECT_EQ(cacheFailureOf(publish).code(), cacheFullCode) << c.what;
        } else {
            publish();
        }
        const std::wstring entries = fixture.cache.entriesFolder();
        for (std::size_t i = 0; i < c.entries.size(); ++i) {
            const bool gone =
                std::find(c.gone.begin(), c.gone.end(), static_cast<int>(i)) != c.gone.end();
            EXPECT_EQ(files::fileStatus(entries + L"\\" + toUtf16(entryId(static_cast<int>(i) + 1)))
                          .has_value(),
                      !gone)
                << c.what << " entry " << i;
        }
        EXPECT_EQ(countedFolders(entries), c.entries.size() - c.gone.size() + (c.full ? 0 : 1))
            << c.what;
    }
}

// A full cache lets the earlier of two takes of a clip go once it is past the grace: a web app
// that reloaded counts from 1 again, so the take made last is the newest whatever its generation;
// within one clock reading the generation decides. Within the grace both stay, and so does the
// third entry.
TEST(Publish, AFullCacheKeepsTheTakeOfAClipMadeLast) {
    HostLimits limits;
    limits.maxCacheEntries = 3;
    const double now = 1700000000.0;
    struct Case {
        const char* what;
        double firstMadeAgo;
        std::int64_t firstGeneration;
        double secondMadeAgo;
        std::int64_t secondGeneration;
        bool full;
    };
    const Case cases[] = {
        {"counter restarted", 86000.0, 57, 900.0, 1, false},
        {"counting on", 1200.0, 3, 900.0, 4, false},
        {"one clock reading", 900.0, 5, 900.0, 4, false},
        {"superseded within the grace", 120.0, 3, 60.0, 4, true},
    };
    for (const Case& c : cases) {
        CacheFixture fixture(limits);
        fixture.addEntry(entryId(1), EntryState::Published, now - 30.0, now + 86400.0);
        const auto add = [&](int id, double ago, std::int64_t generation) {
            fixture.addEntry(entryId(id),
                             encodeEntryRecord(recordOf(entryId(id), now - ago,
                                                        ClipGeneration{"take", generation})));
        };
        add(2, c.firstMadeAgo, c.firstGeneration);
        add(3, c.secondMadeAgo, c.secondGeneration);
        const bool secondIsNewer = std::pair{-c.secondMadeAgo, c.secondGeneration} >
                                   std::pair{-c.firstMadeAgo, c.firstGeneration};
        const auto publish = [&] {
            fixture.cache.publish(clipOf(10), "song", someDigest, EntryState::Published,
                                  now + 86400.0);
        };
        if (c.full) {
            EXPECT_EQ(cacheFailureOf(publish).code(), cacheFullCode) << c.what;
        } else {
            publish();
        }
        const std::wstring entries = fixture.cache.entriesFolder() + L"\\";
        EXPECT_EQ(files::fileStatus(entries + toUtf16(entryId(2))).has_value(),
                  c.full || !secondIsNewer)
            << c.what;
        EXPECT_EQ(files::fileStatus(entries + toUtf16(entryId(3))).has_value(),
                  c.full || secondIsNewer)
            << c.what;
        EXPECT_EQ(countedFolders(fixture.cache.entriesFolder()), 3u) << c.what;
    }
}

// Records do not change in normal use, but a sweep decides on what is on disk: a record read by
// this running host and then deleted, replaced by rename or rewritten in place (which changes no
// folder time) is judged as a fresh host would judge it.
TEST(Sweep, DecidesOnTheRecordAsItIsNow) {
    const double now = 1700000000.0;
    struct Case {
        const char* what;
        std::function<void(const std::wstring& folder, const std::string& extended)> edit;
    };
    const Case cases[] = {
        {"deleted",
         [](const std::wstring& folder, const std::string&) {
             ASSERT_TRUE(files::deleteFile(folder + L"\\entry.json"));
         }},
        {"replaced by rename",
         [](const std::wstring& folder, const std::string& extended) {
             files::replaceFile(folder + L"\\entry.json", asBytes(extended), L"entry.json.new");
         }},
        {"rewritten in place",
         [](const std::wstring& folder, const std::string& extended) {
             const files::UniqueHandle file(
                 CreateFileW((folder + L"\\entry.json").c_str(), GENERIC_WRITE, 0, nullptr,
                             TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
             DWORD written = 0;
             ASSERT_TRUE(WriteFile(file.get(), extended.data(), static_cast<DWORD>(extended.size()),
                                   &written, nullptr));
         }},
    };
    for (const Case& c : cases) {
        CacheFixture fixture;
        EntryRecord record = recordOf(entryId(1), now, std::nullopt);
        record.retainUntil = now + 10.0;
        const std::wstring folder = fixture.addEntry(entryId(1), encodeEntryRecord(record));
        EXPECT_EQ(fixture.cache.sweep().kept, 1) << c.what;
        record.retainUntil = now + 86400.0;
        c.edit(folder, encodeEntryRecord(record));
        fixture.clock.set(now + 20.0);
        ClipCache fresh =
            ClipCache::open(fixture.cache.rootFolder(), {}, fixture.clock, fixture.random);
        const SweepResult running = fixture.cache.sweep();
        EXPECT_EQ(running.deleted, 0) << c.what;
        EXPECT_EQ(running.kept, 1) << c.what;
        EXPECT_TRUE(files::fileStatus(folder)) << c.what;
        EXPECT_EQ(fresh.sweep().kept, 1) << c.what;
    }
}

// One connection cannot fill the cache: it may hold half of its entries or bytes, and past that
// the cache is full for it alone. A full cache lets unowned entries go early: superseded ones
// first, then the oldest, but none made within the grace.
TEST(Publish, OneConnectionHoldsAtMostHalfTheCache) {
    HostLimits limits;
    limits.maxCacheEntries = 4;
    limits.maxCacheBytes = 1000;
    CacheFixture fixture(limits);
    ClipCache other =
        ClipCache::open(fixture.cache.rootFolder(), limits, fixture.clock, fixture.random);
    const double retain = fixture.clock.unixSeconds() + 86400.0;
    int clips = 0;
    const auto prepare = [&](ClipCache& host, std::size_t bytes,
                             std::optional<ClipGeneration> take = {}) -> std::string {
        const ClipGeneration generation =
            take.value_or(ClipGeneration{"clip-" + std::to_string(++clips), 1});
        fixture.clock.advance(1.0);
        try {
            return host.publishClip(clipOf(bytes), "song", someDigest, retain, generation, {})
                .preparedId;
        } catch (const CacheFailure& failure) {
            EXPECT_EQ(failure.code(), cacheFullCode);
            return "full";
        }
    };
    const auto exists = [&](const std::string& id) {
        return files::fileStatus(fixture.cache.entriesFolder() + L"\\" + toUtf16(id)).has_value();
    };
    EXPECT_EQ(prepare(fixture.cache, 501), "full") << "past half the bytes";
    const std::string oldest = prepare(fixture.cache, 10);
    const std::string superseded = prepare(fixture.cache, 10);
    EXPECT_EQ(prepare(fixture.cache, 10), "full") << "at its share of the entries";
    // A newer take of a clip it holds replaces the older one, which the session then lets go.
    const std::string newer = prepare(fixture.cache, 10, ClipGeneration{"clip-3", 2});
    EXPECT_NE(newer, "full");
    fixture.cache.releaseClip(superseded);
    EXPECT_NE(prepare(other, 10), "full") << "another connection keeps its room";
    EXPECT_EQ(fixture.cache.usage().entries, 4u);

    // The first connection ends: a full cache lets nothing of it go within the grace, not even
    // the superseded take; past the grace the superseded take goes first, then the oldest, and
    // never the other connection's.
    fixture.cache.releaseClip(oldest);
    fixture.cache.releaseClip(newer);
    EXPECT_EQ(prepare(other, 10), "full") << "within the grace";
    EXPECT_TRUE(exists(superseded));
    fixture.clock.advance(fullCacheGraceSeconds);
    EXPECT_NE(prepare(other, 10), "full");
    EXPECT_FALSE(exists(superseded));
    EXPECT_TRUE(exists(oldest));
    ClipCache third =
        ClipCache::open(fixture.cache.rootFolder(), limits, fixture.clock, fixture.random);
    EXPECT_NE(prepare(third, 10), "full");
    EXPECT_FALSE(exists(oldest));
    EXPECT_TRUE(exists(newer));
    EXPECT_EQ(fixture.cache.usage().entries, 4u);
}

TEST(Usage, CountsEntryFoldersOnly) {
    CacheFixture fixture;
    fixture.addEntry(entryId(1), EntryState::Published, 1.0, std::nullopt, 300);
    fixture.addEntry(entryId(2), EntryState::Prepared, 1.0, std::nullopt, 45);
    fixture.addEntry(entryId(3), "");
    fixture.addEntry(entryId(4), EntryState::Published, 1.0, std::nullopt, -1000);
    const std::wstring entries = fixture.cache.entriesFolder();
    CreateDirectoryW((entries + L"\\.tmp-0123456789abcdef").c_str(), nullptr);
    CreateDirectoryW((entries + L"\\0123456789ABCDEF0123456789abcdef").c_str(), nullptr);
    files::writeNewFile(entries + L"\\" + toUtf16(entryId(5)), asBytes("a file"));
    const CacheUsage usage = fixture.cache.usage();
    EXPECT_EQ(usage.entries, 4u);
    EXPECT_EQ(usage.bytes, 345u);
}

TEST(Usage, HugeRecordedSizesSaturateInsteadOfWrapping) {
    HostLimits limits;
    limits.maxCacheEntries = 10;
    CacheFixture fixture(limits);
    const std::int64_t huge = std::numeric_limits<std::int64_t>::max();
    for (int i = 0; i < 3; ++i) {
        fixture.addEntry(entryId(i), EntryState::Published, fixture.clock.unixSeconds(),
                         std::nullopt, huge);
    }
    EXPECT_EQ(fixture.cache.usage().bytes, std::numeric_limits<std::uint64_t>::max());
    const CacheFailure full = cacheFailureOf(
        [&] { fixture.cache.publish(clipOf(10), "song", someDigest, EntryState::Published, 2e9); });
    EXPECT_EQ(full.code(), cacheFullCode);
}

// Test programs refuse paths as Windows does (Wine would take any length). At every length of the
// entries folder an entry's longest path fits, under its own name and taken out as a doomed one,
// so the sweep leaves nothing; entry.json and owner.lock end at 259 units when it is 215 long.
TEST(Publish, PathBudgetOfTheEntriesFolder) {
    const std::string longName(200, 'n');
    for (std::size_t entriesLength = 205; entriesLength <= 216; ++entriesLength) {
        TempFolder folder;
        FakeClock clock;
        CountingRandom random;
        const std::size_t rootLength = entriesLength - std::wstring(L"\\entries").size();
        const std::wstring product =
            folder / std::wstring(rootLength - folder.path().size() - 7, L'p');
        const std::wstring root = product + L"\\Cache";
        ASSERT_EQ(root.size(), rootLength);
        ClipCache cache = ClipCache::open(root, {}, clock, random);
        ASSERT_EQ(cache.entriesFolder().size(), entriesLength);
        if (entriesLength == 216) {
            const CacheFailure failure = cacheFailureOf([&] {
                cache.publish(clipOf(10), longName, someDigest, EntryState::Published,
                              std::nullopt);
            });
            EXPECT_STREQ(failure.what(), "path-too-long");
            EXPECT_EQ(failure.code(), cacheErrorCode);
            EXPECT_TRUE(namesIn(cache.entriesFolder()).empty());
            continue;
        }
        CacheEntry entry = cache.publish(clipOf(10), longName, someDigest, EntryState::Published,
                                         clock.unixSeconds() + 1.0);
        EXPECT_TRUE(files::fileStatus(entry.filePath)) << entriesLength;
        EXPECT_LE(entry.filePath.size(), 259u) << entriesLength;
        EXPECT_GE(entry.filePath.size(), 255u) << entriesLength;
        const std::string name = entry.record.fileName;
        EXPECT_TRUE(name.ends_with(".mid"));
        EXPECT_EQ(longName.substr(0, name.size() - 4), name.substr(0, name.size() - 4));
        ClipCache::releaseOwner(entry);
        clock.advance(2.0);
        EXPECT_EQ(cache.sweep().deleted, 1) << entriesLength;
        EXPECT_TRUE(namesIn(cache.entriesFolder()).empty()) << entriesLength;
    }
}

// Fails the n-th file-system change of a publish, for every n, and checks that nothing but a
// whole entry is ever left.
TEST(Publish, AnyFailedStepLeavesNoTraceAndTheCacheKeepsWorking) {
    CacheFixture fixture;
    int failures = 0;
    for (std::size_t failAt = 1;; ++failAt) {
        std::size_t calls = 0;
        std::vector<files::Mutation> seen;
        const files::ScopedMutationHook hook([&](files::Mutation mutation) {
            seen.push_back(mutation);
            return ++calls == failAt ? 39u : 0u; // ERROR_HANDLE_DISK_FULL
        });
        try {
            CacheEntry entry = fixture.cache.publish(clipOf(2 * 1048576), "song", someDigest,
                                                     EntryState::Published, std::nullopt);
            EXPECT_EQ(namesIn(entry.folder).size(), 3u);
            break;
        } catch (const CacheFailure& failure) {
            ++failures;
            EXPECT_EQ(failure.code(), cacheErrorCode);
            const std::string text = failure.what();
            const files::Mutation failed = seen.at(failAt - 1);
            const std::pair<files::Mutation, const char*> words[] = {
                {files::Mutation::MakeFolder, "mkdir"}, {files::Mutation::MakeFile, "create"},
                {files::Mutation::Write, "write"},      {files::Mutation::Flush, "flush"},
                {files::Mutation::Rename, "rename"},
            };
            for (const auto& [mutation, word] : words) {
                if (mutation == failed) {
                    EXPECT_EQ(text, word) << failAt;
                }
            }
            EXPECT_TRUE(namesIn(fixture.cache.entriesFolder()).empty()) << failAt;
        }
    }
    // The temporary folder, three creates, three writes (two for the clip), three flushes and
    // the rename.
    EXPECT_EQ(failures, 11);
}

struct SweepCase {
    const char* what;
    std::function<std::wstring(CacheFixture&)> build; // returns the item's path
    SweepResult expected;
    bool stays;
};

SweepResult counts(int deleted, int kept, int owned, int temporaries) {
    SweepResult result;
    result.deleted = deleted;
    result.kept = kept;
    result.owned = owned;
    result.temporariesDeleted = temporaries;
    return result;
}

// The fixture's clock stands at 1700000000; builders move it when an item is dated by its folder.
TEST(Sweep, RetentionOfEachKindOfItem) {
    const double now = 1700000000.0;
    const auto published = [now](double retainOffset) {
        return [now, retainOffset](CacheFixture& f) {
            return f.addEntry(entryId(1), EntryState::Published, now - 100000.0,
                              now + retainOffset);
        };
    };
    const auto prepared = [now](double age) {
        return [now, age](CacheFixture& f) {
            return f.addEntry(entryId(1), EntryState::Prepared, now - age, now + 99999.0);
        };
    };
    const auto unretained = [now](double age) {
        return [now, age](CacheFixture& f) {
            return f.addEntry(entryId(1), EntryState::Published, now - age, std::nullopt);
        };
    };
    const auto datedByFolder = [](std::wstring name, std::string record, double age) {
        return [name, record, age](CacheFixture& f) {
            const std::wstring path = f.cache.entriesFolder() + L"\\" + name;
            if (name.starts_with(L".tmp-") || record == "dir") {
                CreateDirectoryW(path.c_str(), nullptr);
            } else {
                f.addEntry(toUtf8(name), record);
            }
            f.clock.set(f.writtenAt(path) + age);
            return path;
        };
    };
    const std::wstring id = toUtf16(entryId(1));
    const SweepCase cases[] = {
        {"retainUntil passed", published(-1.0), counts(1, 0, 0, 0), false},
        {"retainUntil equals now", published(0.0), counts(0, 1, 0, 0), true},
        {"retainUntil ahead", published(1.0), counts(0, 1, 0, 0), true},
        {"prepared 301 s", prepared(301.0), counts(1, 0, 0, 0), false},
        {"prepared 299 s", prepared(299.0), counts(0, 1, 0, 0), true},
        {"published without retainUntil, a day", unretained(86400.0), counts(0, 1, 0, 0), true},
        {"published without retainUntil, a day and 1 s", unretained(86401.0), counts(1, 0, 0, 0),
         false},
        {"damaged record, a day", datedByFolder(id, "{damaged", 86399.0), counts(0, 1, 0, 0), true},
        {"damaged record, over a day", datedByFolder(id, "{damaged", 86401.0), counts(1, 0, 0, 0),
         false},
        {"temporary, over an hour", datedByFolder(L".tmp-0123456789abcdef", "", 3601.0),
         counts(0, 0, 0, 1), false},
        {"temporary, under an hour", datedByFolder(L".tmp-0123456789abcdef", "", 3599.0),
         counts(0, 0, 0, 0), true},
        {"odd temporary name", datedByFolder(L".tmp-XYZ", "", 999999.0), counts(0, 0, 0, 0), true},
        {"upper-case temporary", datedByFolder(L".tmp-0123456789ABCDEF", "", 999999.0),
         counts(0, 0, 0, 0), true},
        {"other folder name", datedByFolder(L"0123456789ABCDEF0123456789ABCDEF", "dir", 999999.0),
         counts(0, 0, 0, 0), true},
        {"file named like an entry",
         [](CacheFixture& f) {
             const std::wstring path = f.cache.entriesFolder() + L"\\" + toUtf16(entryId(1));
             files::writeNewFile(path, asBytes("x"));
             f.clock.set(1e12);
             return path;
         },
         counts(0, 0, 0, 0), true},
        {"entry left doomed by a sweep that stopped",
         [](CacheFixture& f) {
             const std::wstring path = f.cache.entriesFolder() + L"\\.del-" + toUtf16(entryId(1));
             CreateDirectoryW(path.c_str(), nullptr);
             files::writeNewFile(path + L"\\a.mid", asBytes("x"));
             return path;
         },
         counts(0, 0, 0, 0), false},
        {"no owner.lock, expired",
         [now](CacheFixture& f) {
             EntryRecord r;
             r.state = EntryState::Published;
             r.retainUntil = now - 1.0;
             return f.addEntry(entryId(1), encodeEntryRecord(r), false);
         },
         counts(1, 0, 0, 0), false},
    };
    for (const SweepCase& c : cases) {
        CacheFixture fixture;
        const std::wstring path = c.build(fixture);
        const SweepResult result = fixture.cache.sweep();
        EXPECT_EQ(result.deleted, c.expected.deleted) << c.what;
        EXPECT_EQ(result.kept, c.expected.kept) << c.what;
        EXPECT_EQ(result.owned, c.expected.owned) << c.what;
        EXPECT_EQ(result.temporariesDeleted, c.expected.temporariesDeleted) << c.what;
        EXPECT_FALSE(result.skipped) << c.what;
        EXPECT_EQ(files::fileStatus(path).has_value(), c.stays) << c.what;
    }
}

TEST(Publish, MakesTheCacheAgainWhenItWasDeletedUnderTheHost) {
    CacheFixture fixture;
    CacheEntry first =
        fixture.cache.publish(clipOf(10), "song", someDigest, EntryState::Published, 2e9);
    ClipCache::releaseOwner(first);
    for (const std::wstring& gone :
         {fixture.cache.entriesFolder(), files::parentPath(fixture.cache.rootFolder())}) {
        files::removeTree(gone);
        const CacheEntry entry =
            fixture.cache.publish(clipOf(10), "song", someDigest, EntryState::Published, 2e9);
        EXPECT_TRUE(files::fileStatus(entry.filePath)) << toUtf8(gone);
        EXPECT_EQ(fixture.cache.usage().entries, 1u);
    }
    // The checks of opening still hold: a file in the entries folder's place is refused.
    files::removeTree(fixture.cache.entriesFolder());
    files::writeNewFile(fixture.cache.entriesFolder(), asBytes("x"));
    const CacheFailure refused = cacheFailureOf(
        [&] { fixture.cache.publish(clipOf(10), "song", someDigest, EntryState::Published, 2e9); });
    EXPECT_STREQ(refused.what(), "not-a-private-directory");
}

// Messaging-mode sweeps ask an owner lock only where they would delete; --sweep tells owned from
// kept for every entry.
TEST(Sweep, CountsOwnersExactlyOrOnlyWhereDue) {
    CacheFixture fixture;
    const double now = fixture.clock.unixSeconds();
    CacheEntry due =
        fixture.cache.publish(clipOf(10), "a", someDigest, EntryState::Published, now - 1.0);
    CacheEntry notDue =
        fixture.cache.publish(clipOf(10), "b", someDigest, EntryState::Published, now + 1.0);
    fixture.addEntry(entryId(1), EntryState::Published, now, now - 1.0);
    fixture.addEntry(entryId(2), EntryState::Published, now, now + 1.0);
    const SweepResult dueOnly = fixture.cache.sweepIfFree(SweepCounts::DueOnly);
    EXPECT_EQ(dueOnly.deleted, 1);
    EXPECT_EQ(dueOnly.owned, 1);
    EXPECT_EQ(dueOnly.kept, 2);
    const SweepResult exact = fixture.cache.sweep();
    EXPECT_EQ(exact.deleted, 0);
    EXPECT_EQ(exact.owned, 2);
    EXPECT_EQ(exact.kept, 1);
    EXPECT_EQ(fixture.cache.usage().entries, 3u);
}

// A messaging-mode sweep stops where it is asked to, asked only once it has begun: what it took
// out stays doomed, the rest due, and the next sweep finishes both.
TEST(Sweep, StopsBetweenStepsAndTheNextSweepFinishes) {
    CacheFixture fixture;
    const double now = fixture.clock.unixSeconds();
    constexpr int due = 100;
    for (int i = 0; i < due; ++i) {
        fixture.addEntry(entryId(i), EntryState::Published, now, now - 1.0);
    }
    int asked = 0;
    const SweepResult stopped = fixture.cache.sweepIfFree(SweepCounts::DueOnly, [&asked] {
        ++asked;
        return true;
    });
    EXPECT_TRUE(stopped.stopped);
    EXPECT_EQ(asked, 1);
    const auto names = namesIn(fixture.cache.entriesFolder());
    const auto doomed = std::count_if(names.begin(), names.end(), [](const std::wstring& name) {
        return name.starts_with(L".del-");
    });
    // Doomed folders count for as long as they are on disk.
    EXPECT_EQ(fixture.cache.usage().entries, std::uint64_t{due});
    const auto left = static_cast<std::uint64_t>(due - doomed);
    EXPECT_GT(doomed, 0);
    EXPECT_GT(left, 0u);
    EXPECT_EQ(stopped.deleted, doomed);

    const SweepResult rest = fixture.cache.sweepIfFree(SweepCounts::DueOnly, [] { return false; });
    EXPECT_FALSE(rest.stopped);
    EXPECT_EQ(rest.deleted, static_cast<int>(left));
    EXPECT_TRUE(namesIn(fixture.cache.entriesFolder()).empty());
}

// Another host lists the folders of the sweep's first batch just as the sweep deletes them: a
// listing that does not share deletion, which Windows honours as Wine does. Let go while the
// sweep goes on, they are gone once it ends; still held at its end (a program keeps them open),
// they stay, counted, for the next sweep.
TEST(Sweep, DoomedFoldersAnotherHostHeldGoOnceItLetsGo) {
    struct Case {
        const char* what;
        bool letGoAtNextBatch;
    };
    for (const Case c : {Case{"let go as the next batch is taken out", true},
                         Case{"held until the sweep ends", false}}) {
        CacheFixture fixture;
        const double now = fixture.clock.unixSeconds();
        constexpr int due = 40; // more than one batch
        for (int i = 0; i < due; ++i) {
            fixture.addEntry(entryId(i), EntryState::Published, now, now - 1.0);
        }
        const std::wstring entries = fixture.cache.entriesFolder();
        std::vector<files::UniqueHandle> listings;
        bool listed = false;
        SweepResult swept;
        {
            const files::ScopedMutationHook hook([&](files::Mutation mutation) {
                if (mutation == files::Mutation::Delete && !listed) {
                    listed = true;
                    for (const std::wstring& name : namesIn(entries)) {
                        if (!name.starts_with(L".del-")) {
                            continue;
                        }
                        listings.emplace_back(
                            CreateFileW((entries + L"\\" + name).c_str(), FILE_LIST_DIRECTORY,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS, nullptr));
                    }
                } else if (mutation == files::Mutation::Rename && listed && c.letGoAtNextBatch) {
                    listings.clear();
                }
                return 0u;
            });
            swept = fixture.cache.sweep();
        }
        EXPECT_EQ(swept.deleted, due) << c.what;
        const std::size_t held = listings.size();
        EXPECT_EQ(namesIn(entries).size(), held) << c.what;
        EXPECT_EQ(fixture.cache.usage().entries, held) << c.what;
        if (!c.letGoAtNextBatch) {
            EXPECT_GT(held, 0u) << c.what;
            EXPECT_LT(held, std::size_t{due}) << c.what;
            listings.clear();
            fixture.cache.sweep();
        }
        EXPECT_EQ(namesIn(entries), std::vector<std::wstring>{}) << c.what;
    }
}

// What a publish took out is deleted once it lets the lock go; a folder another host still listed
// then is tried once more after the rest, by when that host may have let go.
TEST(DoomedFolders, TriesAFolderLeftOnceMoreAfterTheRest) {
    const TempFolder folder;
    const std::wstring first = folder / L".del-1";
    const std::wstring second = folder / L".del-2";
    for (const std::wstring& path : {first, second}) {
        ASSERT_TRUE(files::createDirectory(path));
        files::writeNewFile(path + L"\\entry.json", asBytes("{}"));
    }
    files::UniqueHandle listing(CreateFileW(first.c_str(), FILE_LIST_DIRECTORY,
                                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    ASSERT_TRUE(listing);
    int deletes = 0;
    const files::ScopedMutationHook hook([&](files::Mutation mutation) {
        // The first folder's record, its refused removal, then the second folder's record.
        if (mutation == files::Mutation::Delete && ++deletes == 3) {
            listing.reset();
        }
        return 0u;
    });
    {
        DoomedFolders doomed;
        doomed.add(first);
        doomed.add(second);
    }
    EXPECT_TRUE(files::isMissing(first));
    EXPECT_TRUE(files::isMissing(second));
}

// Sets a folder's last write to a fixed day in 2014.
void backdate(const std::wstring& path) {
    const files::UniqueHandle folder(
        CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    const FILETIME past{0x12345678, 0x01d00000};
    ASSERT_TRUE(SetFileTime(folder.get(), nullptr, nullptr, &past));
}

// Rewrites a record in place (no folder's time changes), as only tampering does.
void rewriteInPlace(const std::wstring& entryFolder, std::int64_t byteLength) {
    EntryRecord record;
    record.preparedId = "x";
    record.fileName = "a.mid";
    record.byteLength = byteLength;
    record.createdAt = record.touchedAt = 1.0;
    const std::string text = encodeEntryRecord(record);
    const files::UniqueHandle file(CreateFileW((entryFolder + L"\\entry.json").c_str(),
                                               GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING,
                                               FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    ASSERT_TRUE(
        WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr));
}

// A quiet entries folder is not listed again, but any entry added, removed or put in another's
// place changes its last write, and a record rewritten in place its own size or last write: the
// count follows.
TEST(Usage, ReusedOnlyWhileTheEntriesFolderStaysTheSame) {
    CacheFixture fixture;
    const std::wstring entries = fixture.cache.entriesFolder();
    backdate(fixture.addEntry(entryId(1), EntryState::Published, 1.0, std::nullopt, 100));
    fixture.addEntry(entryId(2), "");
    const auto quiet = [&] {
        backdate(entries);
        fixture.clock.set(fixture.writtenAt(entries) + 60.0);
    };
    quiet();
    EXPECT_EQ(fixture.cache.usage().bytes, 100u);
    // Proof that a quiet folder is not listed: a change that leaves its time as it was (only
    // tampering does that) stays unseen.
    fixture.addEntry(entryId(9), EntryState::Published, 1.0, std::nullopt, 1);
    quiet();
    EXPECT_EQ(fixture.cache.usage().entries, 2u);
    files::removeTree(entries + L"\\" + toUtf16(entryId(9)));

    struct Step {
        const char* what;
        std::function<void()> change;
        std::uint64_t entries;
        std::uint64_t bytes;
    };
    const Step steps[] = {
        {"added",
         [&] { fixture.addEntry(entryId(3), EntryState::Published, 1.0, std::nullopt, 20); }, 3,
         120},
        {"replaced",
         [&] {
             files::removeTree(entries + L"\\" + toUtf16(entryId(1)));
             fixture.addEntry(entryId(1), EntryState::Published, 1.0, std::nullopt, 7);
         },
         3, 27},
        {"removed", [&] { files::removeTree(entries + L"\\" + toUtf16(entryId(3))); }, 2, 7},
        {"rewritten in place, longer",
         [&] { rewriteInPlace(entries + L"\\" + toUtf16(entryId(1)), 5000); }, 2, 5000},
        {"rewritten in place, as long",
         [&] {
             rewriteInPlace(entries + L"\\" + toUtf16(entryId(1)), 6000);
             backdate(entries + L"\\" + toUtf16(entryId(1)) + L"\\entry.json");
         },
         2, 6000},
    };
    for (const Step& step : steps) {
        step.change();
        const CacheUsage usage = fixture.cache.usage();
        EXPECT_EQ(usage.entries, step.entries) << step.what;
        EXPECT_EQ(usage.bytes, step.bytes) << step.what;
        quiet();
        EXPECT_EQ(fixture.cache.usage().bytes, step.bytes) << step.what;
    }
}

TEST(Sweep, NeverRemovesAnOwnedEntry) {
    CacheFixture fixture;
    CacheEntry entry =
        fixture.cache.publish(clipOf(10), "song", someDigest, EntryState::Published, 1.0);
    fixture.clock.set(1e12);
    const SweepResult owned = fixture.cache.sweepIfFree();
    EXPECT_EQ(owned.owned, 1);
    EXPECT_EQ(owned.deleted, 0);
    EXPECT_TRUE(files::fileStatus(entry.filePath));
    ClipCache::releaseOwner(entry);
    EXPECT_EQ(fixture.cache.sweepIfFree().deleted, 1);
    EXPECT_FALSE(files::fileStatus(entry.folder));
    EXPECT_EQ(namesIn(fixture.cache.rootFolder()),
              (std::vector<std::wstring>{L"cache.lock", L"entries"}));
}

} // namespace
} // namespace pellarin
