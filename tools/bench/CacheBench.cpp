// The clip cache under Wine: publishing a 16 MiB clip against the floor of writing the same bytes
// with one WriteFile and FlushFileBuffers, and usage and sweeps over a full cache of 1024 entries.
#include "host/cache/ClipCache.h"
#include "lib/files/Files.h"
#include "lib/system/SystemClock.h"
#include "lib/system/SystemRandom.h"
#include "lib/system/WindowsCompat.h"
#include "tools/bench/BenchTable.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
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
    const UniqueHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    DWORD written = 0;
    if (!file ||
        !WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
        written != bytes.size() || !FlushFileBuffers(file.get())) {
        std::fprintf(stderr, "bare write failed: %lu\n", GetLastError());
        std::exit(1);
    }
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

    // A full cache of small entries laid out as publishing leaves them (publishing 1024 clips
    // one by one would take a capacity count each time); their retention has passed, but their
    // owners keep them.
    std::vector<UniqueHandle> owners;
    for (int i = 0; i < fullCache; ++i) {
        char id[33];
        std::snprintf(id, sizeof id, "%032x", i);
        const std::wstring entry = cache.entriesFolder() + L"\\" + std::wstring(id, id + 32);
        CreateDirectoryW(entry.c_str(), nullptr);
        EntryRecord record{1,
                           id,
                           EntryState::Published,
                           "song.mid",
                           100,
                           digest,
                           clock.unixSeconds(),
                           clock.unixSeconds(),
                           clock.unixSeconds() - 1.0};
        files::writeNewFile(entry + L"\\song.mid", Bytes(100, 0x4d));
        files::writeNewFile(entry + L"\\entry.json", asBytes(encodeEntryRecord(record)));
        files::writeNewFile(entry + L"\\owner.lock", {});
        owners.push_back(files::openLockFile(entry + L"\\owner.lock", false));
        files::tryLockExclusive(owners.back());
    }
    bench::Table scans("A cache of 1024 entries (best of 5, under Wine)");
    const double usage = scans.measure("ClipCache::usage", 0, [&] { bench::keep(cache.usage()); });
    const double owned =
        scans.measure("sweep, every entry owned", 0, [&] { bench::keep(cache.sweepIfFree()); });
    owners.clear();
    const double removal = secondsOf([&] { bench::keep(cache.sweepIfFree()); });
    scans.add("sweep removing every entry (once)", removal, 0);
    scans.print("ClipCache::usage");
    std::printf("\nper entry: usage %.4f ms, owned sweep %.4f ms, removing sweep %.4f ms\n",
                usage * 1e3 / fullCache, owned * 1e3 / fullCache, removal * 1e3 / fullCache);
    std::printf("publish / floor: %.3f\n", publish / floor);
    files::removeTree(folder);
    return 0;
}
