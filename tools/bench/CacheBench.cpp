// The clip cache under Wine: publishing a 16 MiB clip against the floor of writing the same bytes
// with one WriteFile and FlushFileBuffers; usage and sweeps over a full cache of 1024 entries
// against listing its folder; the longest hold of the cache lock against a bare lock; the longest
// publish of four hosts at once into a full cache against one host alone.
#include "host/cache/CacheFailure.h"
#include "host/cache/ClipCache.h"
#include "host/cache/EntryRecordText.h"
#include "host/cache/Retention.h"
#include "lib/files/Files.h"
#include "lib/system/SystemClock.h"
#include "lib/system/SystemRandom.h"
#include "lib/system/WindowsCompat.h"
#include "tools/bench/BenchTable.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <thread>
#include <vector>

namespace {

using namespace pellarin;

constexpr int repetitions = 15;
constexpr std::size_t clipBytes = 16 * 1048576;
constexpr int fullCache = 1024;

double secondsOf(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::wstring benchFolder() {
    wchar_t base[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH + 1, base);
    return std::wstring(base) + L"pellarin-cache-bench-" + std::to_wstring(GetCurrentProcessId());
}

void writeOnce(const std::wstring& path, const Bytes& bytes) {
    const files::UniqueHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                               FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    if (!file ||
        !WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
        written != bytes.size() || !FlushFileBuffers(file.get())) {
        std::fprintf(stderr, "bare write failed: %lu\n", GetLastError());
        std::exit(1);
    }
}

// Small entries laid out as publishing leaves them (publishing them one by one would cost a
// capacity count each time), named from first on, retained until retainUntil and made madeAgo
// seconds ago; with a clipId, as generations first + 1, first + 2, ... of that one clip.
void addEntries(ClipCache& cache, const Clock& clock, const std::string& digest, double retainUntil,
                int first, int entries, const std::string& clipId = "", double madeAgo = 0.0) {
    for (int i = first; i < first + entries; ++i) {
        char id[33];
        std::snprintf(id, sizeof id, "%032x", i);
        const std::wstring entry = cache.entriesFolder() + L"\\" + std::wstring(id, id + 32);
        CreateDirectoryW(entry.c_str(), nullptr);
        EntryRecord record;
        record.preparedId = id;
        record.fileName = "song.mid";
        record.byteLength = 100;
        record.sha256 = digest;
        record.createdAt = record.touchedAt = clock.unixSeconds() - madeAgo + i * 1e-3;
        record.retainUntil = retainUntil;
        if (!clipId.empty()) {
            record.clip = ClipGeneration{clipId, i + 1};
        }
        files::writeNewFile(entry + L"\\song.mid", Bytes(100, 0x4d));
        files::writeNewFile(entry + L"\\entry.json", asBytes(encodeEntryRecord(record)));
        files::writeNewFile(entry + L"\\owner.lock", {});
    }
}

// A cache of nothing but such entries.
void fillCache(ClipCache& cache, const Clock& clock, const std::string& digest, double retainUntil,
               int entries = fullCache, const std::string& clipId = "", double madeAgo = 0.0) {
    files::removeTree(cache.entriesFolder());
    CreateDirectoryW(cache.entriesFolder().c_str(), nullptr);
    addEntries(cache, clock, digest, retainUntil, 0, entries, clipId, madeAgo);
}

std::vector<files::UniqueHandle> ownAll(const ClipCache& cache) {
    std::vector<files::UniqueHandle> owners;
    for (const files::DirectoryEntry& item : files::listDirectory(cache.entriesFolder())) {
        owners.push_back(files::openLockFile(
            cache.entriesFolder() + L"\\" + item.name + L"\\owner.lock", false));
        files::tryLockExclusive(owners.back());
    }
    return owners;
}

// Sets the entries folder's last write two minutes back, as a cache that nobody changed lately.
void quietEntriesFolder(const ClipCache& cache) {
    const files::UniqueHandle folder(CreateFileW(
        cache.entriesFolder().c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER time{{now.dwLowDateTime, now.dwHighDateTime}};
    time.QuadPart -= 120ull * 10000000ull;
    const FILETIME past{time.LowPart, time.HighPart};
    SetFileTime(folder.get(), nullptr, nullptr, &past);
}

// Runs work while another thread takes and releases the cache lock through its own handle, over
// and over; returns the longest the thread waited for it.
double longestWait(const ClipCache& other, const std::function<void()>& work) {
    std::atomic<bool> done = false;
    double longest = 0;
    std::thread taker([&] {
        while (!done) {
            const auto start = std::chrono::steady_clock::now();
            try {
                const CacheLock held = other.lock();
            } catch (const CacheFailure&) {
            }
            const std::chrono::duration<double> waited = std::chrono::steady_clock::now() - start;
            longest = std::max(longest, waited.count());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    work();
    done = true;
    taker.join();
    return longest;
}

// Hosts publishing at once into a full cache: 1018 entries kept and 200 due, which the hosts take
// out between them. Each host has its own cache handle on its own thread, as separate processes
// would, publishes 40 small clips and keeps its newest three. Returns how many publishes found
// the lock busy.
int publishTogether(const std::wstring& root, int hosts, const Clock& clock,
                    const std::string& digest) {
    std::atomic<int> busy = 0;
    std::vector<std::thread> threads;
    for (int host = 0; host < hosts; ++host) {
        threads.emplace_back([&] {
            SystemRandom random;
            ClipCache cache = ClipCache::open(root, HostLimits{}, clock, random);
            std::deque<CacheEntry> held;
            for (int i = 0; i < 40; ++i) {
                try {
                    held.push_back(cache.publish(Bytes(1000, 0x4d), "song", digest,
                                                 EntryState::Published,
                                                 clock.unixSeconds() + 86400.0));
                } catch (const CacheFailure& failure) {
                    busy += failure.code() != cacheFullCode ? 1 : 0;
                }
                if (held.size() > 3) {
                    held.pop_front();
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    return busy;
}

} // namespace

int main() {
    const std::wstring folder = benchFolder();
    CreateDirectoryW(folder.c_str(), nullptr);
    const SystemClock clock;
    SystemRandom random;
    HostLimits limits;
    limits.maxCacheBytes = 1ull << 40;
    ClipCache cache = ClipCache::open(folder + L"\\Cache", limits, clock, random);
    const Bytes clip(clipBytes, 0x4d);
    const std::string digest(64, '0');

    bench::Table publishing("Publishing a 16 MiB clip (best of 15, under Wine)");
    double floor = 1e300;
    double publish = 1e300;
    for (int i = 0; i < repetitions; ++i) {
        const std::wstring bare = folder + L"\\bare.mid";
        floor = std::min(floor, secondsOf([&] { writeOnce(bare, clip); }));
        DeleteFileW(bare.c_str());
        CacheEntry entry;
        publish = std::min(publish, secondsOf([&] {
                               entry = cache.publish(clip, "song", digest, EntryState::Published,
                                                     clock.unixSeconds() - 1.0);
                           }));
        if (cache.usage().entries != 1) {
            std::fprintf(stderr, "publish left %llu entries\n", cache.usage().entries);
            return 1;
        }
        ClipCache::releaseOwner(entry);
        files::removeTree(entry.folder);
    }
    publishing.add("one WriteFile + FlushFileBuffers", floor, clipBytes);
    publishing.add("ClipCache::publish", publish, clipBytes);
    publishing.print("one WriteFile + FlushFileBuffers");

    fillCache(cache, clock, digest, clock.unixSeconds() - 1.0);
    std::vector<files::UniqueHandle> owners = ownAll(cache);
    const HostLimits plain;
    bench::Table scans("A cache of 1024 entries (best of 5, under Wine)");
    const std::wstring emptyRoot = folder + L"\\Empty";
    const ClipCache empty = ClipCache::open(emptyRoot, plain, clock, random);
    scans.measure("ClipCache::usage, empty cache", 0, [&] { bench::keep(empty.usage()); });
    scans.measure("listing the entries folder", 0,
                  [&] { bench::keep(files::listDirectory(cache.entriesFolder())); });
    const double coldUsage = scans.measure("ClipCache::usage, first count of a process", 0, [&] {
        const ClipCache fresh = ClipCache::open(cache.rootFolder(), limits, clock, random);
        bench::keep(fresh.usage());
    });
    const double usage =
        scans.measure("ClipCache::usage, again", 0, [&] { bench::keep(cache.usage()); });
    quietEntriesFolder(cache);
    const double quietUsage = scans.measure("ClipCache::usage, again, folder quiet for 2 s", 0,
                                            [&] { bench::keep(cache.usage()); });
    const double exact = scans.measure("sweep, every entry owned, exact counts (--sweep)", 0, [&] {
        ClipCache fresh = ClipCache::open(cache.rootFolder(), limits, clock, random);
        bench::keep(fresh.sweepIfFree());
    });
    owners.clear();
    fillCache(cache, clock, digest, clock.unixSeconds() + 86400.0, fullCache);
    const double keptCold = scans.measure("sweep keeping every entry, first of a process", 0, [&] {
        ClipCache fresh = ClipCache::open(cache.rootFolder(), limits, clock, random);
        bench::keep(fresh.sweepIfFree(SweepCounts::DueOnly));
    });
    const double kept = scans.measure("sweep keeping every entry, messaging mode", 0, [&] {
        bench::keep(cache.sweepIfFree(SweepCounts::DueOnly));
    });
    scans.print("listing the entries folder");
    std::printf("\nper entry: usage first %.4f ms, again %.4f ms, quiet %.4f ms; exact sweep "
                "%.4f ms; kept sweep first %.4f ms, messaging %.4f ms\n",
                coldUsage * 1e3 / fullCache, usage * 1e3 / fullCache, quietUsage * 1e3 / fullCache,
                exact * 1e3 / fullCache, keptCold * 1e3 / fullCache, kept * 1e3 / fullCache);

    // The longest any single operation keeps the cache lock, seen by a second taker.
    bench::Table holds("Cache lock at 1024 entries: the longest wait of a concurrent taker");
    const ClipCache other = ClipCache::open(cache.rootFolder(), plain, clock, random);
    holds.add("a bare lock and release",
              longestWait(other,
                          [&] {
                              for (int i = 0; i < 50; ++i) {
                                  const CacheLock held = cache.lock();
                              }
                          }),
              0);
    const std::wstring removedRoot = folder + L"\\Removal";
    ClipCache removal = ClipCache::open(removedRoot, plain, clock, random);
    fillCache(removal, clock, digest, clock.unixSeconds() - 1.0);
    const ClipCache removalOther = ClipCache::open(removedRoot, plain, clock, random);
    double removalSeconds = 0;
    holds.add("sweep removing 1024 entries",
              longestWait(
                  removalOther,
                  [&] { removalSeconds = secondsOf([&] { bench::keep(removal.sweepIfFree()); }); }),
              0);
    const std::wstring supersededRoot = folder + L"\\Superseded";
    ClipCache superseded = ClipCache::open(supersededRoot, plain, clock, random);
    // Past the grace, which protects superseded generations too.
    fillCache(superseded, clock, digest, clock.unixSeconds() + 86400.0, fullCache, "clip",
              2 * fullCacheGraceSeconds);
    const ClipCache supersededOther = ClipCache::open(supersededRoot, plain, clock, random);
    double fullPublish = 1e300;
    std::int64_t generation = fullCache;
    holds.add("publish into 1024 superseded generations",
              longestWait(supersededOther,
                          [&] {
                              for (int i = 0; i < 20; ++i) {
                                  fullPublish = std::min(
                                      fullPublish, secondsOf([&] {
                                          CacheEntry entry = superseded.publish(
                                              Bytes(100, 0x4d), "song", digest,
                                              EntryState::Published, clock.unixSeconds() + 86400.0,
                                              ClipGeneration{"clip", ++generation});
                                          bench::keep(entry);
                                      }));
                              }
                          }),
              0);
    const std::wstring togetherRoot = folder + L"\\Together";
    ClipCache together = ClipCache::open(togetherRoot, plain, clock, random);
    fillCache(together, clock, digest, clock.unixSeconds() + 86400.0, 1018);
    addEntries(together, clock, digest, clock.unixSeconds() - 1.0, 1018, 200);
    int busy = 0;
    holds.add(
        "four hosts publishing into 1018 kept + 200 due",
        longestWait(together, [&] { busy = publishTogether(togetherRoot, 4, clock, digest); }), 0);
    holds.print("a bare lock and release");
    std::printf("\nfour hosts publishing 160 clips into a full cache: %d found the lock busy\n",
                busy);
    std::printf("\nsweep removing 1024 entries: %.1f ms in all, %.4f ms per entry; publish into a "
                "full cache of superseded generations: %.2f ms (best of 20)\n",
                removalSeconds * 1e3, removalSeconds * 1e3 / fullCache, fullPublish * 1e3);
    std::printf("publish / floor: %.3f\n", publish / floor);
    files::removeTree(folder);
    return 0;
}
