// A host-like process for the cache's process tests: several of these share one cache root.
//   publish-loop ROOT COUNT MAXENTRIES   publish and sweep in a loop, holding two entries at most
//   hold-lock ROOT SECONDS               hold the cache lock, say "locked", then wait
//   try-lock ROOT                        time tryLock and lock against a held lock
//   publish ROOT NAME BYTES              one publish; "ok PATH" or "failed TEXT"
//   root                                 print cacheRootFolder() as UTF-8
//   publish-stall ROOT BYTES             publish, but stop for good in the middle of the clip
//   sweep ROOT OFFSET                    sweepIfFree with the clock moved OFFSET seconds ahead
//   open ROOT                            open the cache; "ok" or "failed TEXT"
//   remove-tree PATH                     removeTree
//   hold-folder PATH                     make PATH the current directory, say "held", then wait
// Exit status 0 when every check held, 1 on a usage error or an unexpected failure, 2 when a
// check failed.
#include "host/cache/CacheFailure.h"
#include "host/cache/CacheRoot.h"
#include "host/cache/ClipCache.h"
#include "host/cache/EntryRecordFile.h"
#include "lib/files/Files.h"
#include "lib/files/MutationFaults.h"
#include "lib/system/SystemClock.h"
#include "lib/system/SystemRandom.h"
#include "lib/system/WideText.h"
#include "lib/system/WindowsCompat.h"

#include <chrono>
#include <cstdio>
#include <deque>
#include <string>
#include <thread>
#include <vector>

namespace pellarin {
namespace {

class OffsetClock final : public Clock {
public:
    explicit OffsetClock(double offset) : offset_(offset) {}
    double unixSeconds() const override { return system_.unixSeconds() + offset_; }
    double monotonicSeconds() const override { return system_.monotonicSeconds(); }

private:
    SystemClock system_;
    double offset_;
};

void say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

const std::string digest(64, '0');

CacheEntry publishClip(ClipCache& cache, const Clock& clock, const std::string& name,
                       std::size_t bytes) {
    return cache.publish(Bytes(bytes, 0x4d), name, digest, EntryState::Published,
                         clock.unixSeconds() - 1.0);
}

bool entryIsWhole(const CacheEntry& entry) {
    return files::fileStatus(entry.filePath) && readEntryRecord(entry.folder) &&
           files::listDirectory(entry.folder).size() == 3;
}

// The limits hold under the lock. A listing taken without it, while another process renames
// entries to doomed names, may see some folders under both names and count them twice.
std::uint64_t entriesUnderLock(ClipCache& cache) {
    const CacheLock held = cache.lock();
    return cache.usage().entries;
}

int publishLoop(const std::wstring& root, int count, std::uint64_t maxEntries) {
    HostLimits limits;
    limits.maxCacheEntries = maxEntries;
    const SystemClock clock;
    SystemRandom random;
    ClipCache cache = ClipCache::open(root, limits, clock, random);
    std::deque<CacheEntry> held;
    int published = 0;
    int full = 0;
    std::uint64_t mostSeen = 0;
    for (int i = 0; i < count; ++i) {
        try {
            held.push_back(
                publishClip(cache, clock, "clip", 1000 + static_cast<std::size_t>(i) * 97));
            ++published;
        } catch (const CacheFailure& failure) {
            if (failure.code() != cacheFullCode) {
                say(std::string("failed ") + failure.what());
                return 1;
            }
            ++full;
        }
        mostSeen = std::max(mostSeen, entriesUnderLock(cache));
        for (const CacheEntry& entry : held) {
            if (!entryIsWhole(entry)) {
                say("lost " + entry.preparedId);
                return 2;
            }
        }
        if (held.size() > 2 || (!held.empty() && i % 5 == 4)) {
            held.pop_front();
        }
        if (i % 3 == 0) {
            cache.sweepIfFree();
        }
    }
    say("published " + std::to_string(published) + " full " + std::to_string(full) + " most " +
        std::to_string(mostSeen));
    return mostSeen <= maxEntries ? 0 : 2;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

int tryLockTimes(const std::wstring& root) {
    const SystemClock clock;
    SystemRandom random;
    const ClipCache cache = ClipCache::open(root, {}, clock, random);
    auto start = std::chrono::steady_clock::now();
    const bool gotTry = cache.tryLock().has_value();
    say("tryLock " + std::string(gotTry ? "held" : "none") + " " +
        std::to_string(secondsSince(start)));
    start = std::chrono::steady_clock::now();
    std::string outcome = "held";
    try {
        const CacheLock lock = cache.lock();
    } catch (const CacheFailure& failure) {
        outcome = failure.what();
    }
    say("lock " + outcome + " " + std::to_string(secondsSince(start)));
    return 0;
}

int holdLock(const std::wstring& root, double seconds) {
    const SystemClock clock;
    SystemRandom random;
    const ClipCache cache = ClipCache::open(root, {}, clock, random);
    const CacheLock lock = cache.lock();
    say("locked");
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    return 0;
}

int publishOnce(const std::wstring& root, const std::string& name, std::size_t bytes) {
    const SystemClock clock;
    SystemRandom random;
    try {
        ClipCache cache = ClipCache::open(root, {}, clock, random);
        const CacheEntry entry = publishClip(cache, clock, name, bytes);
        say("ok " + toUtf8(entry.filePath));
    } catch (const CacheFailure& failure) {
        say(std::string("failed ") + failure.what());
    }
    return 0;
}

int publishStall(const std::wstring& root, std::size_t bytes) {
    const SystemClock clock;
    SystemRandom random;
    ClipCache cache = ClipCache::open(root, {}, clock, random);
    int writes = 0;
    const files::ScopedMutationHook hook([&](files::Mutation mutation) {
        if (mutation == files::Mutation::Write && ++writes == 2) {
            say("writing");
            Sleep(INFINITE);
        }
        return 0u;
    });
    publishClip(cache, clock, "clip", bytes);
    say("finished");
    return 2;
}

int sweepOnce(const std::wstring& root, double offset) {
    const OffsetClock clock(offset);
    SystemRandom random;
    ClipCache cache = ClipCache::open(root, {}, clock, random);
    const SweepResult result = cache.sweepIfFree();
    say("deleted " + std::to_string(result.deleted) + " kept " + std::to_string(result.kept) +
        " owned " + std::to_string(result.owned) + " temporaries " +
        std::to_string(result.temporariesDeleted) + " skipped " + (result.skipped ? "1" : "0"));
    return 0;
}

int openOnce(const std::wstring& root) {
    const SystemClock clock;
    SystemRandom random;
    try {
        ClipCache::open(root, {}, clock, random);
        say("ok");
    } catch (const CacheFailure& failure) {
        say(std::string("failed ") + failure.what());
    }
    return 0;
}

// As a command prompt or a file browser open in the folder would: Windows then refuses to rename
// or remove it, and so does Wine.
int holdFolder(const std::wstring& path) {
    if (!SetCurrentDirectoryW(path.c_str())) {
        say("failed " + std::to_string(GetLastError()));
        return 1;
    }
    say("held");
    Sleep(INFINITE);
    return 0;
}

int run(const std::vector<std::wstring>& args) {
    const auto argument = [&](std::size_t index) { return toUtf8(args.at(index)); };
    const std::string command = args.size() > 1 ? argument(1) : "";
    if (command == "publish-loop" && args.size() == 5) {
        return publishLoop(args[2], std::stoi(argument(3)), std::stoull(argument(4)));
    }
    if (command == "hold-lock" && args.size() == 4) {
        return holdLock(args[2], std::stod(argument(3)));
    }
    if (command == "try-lock" && args.size() == 3) {
        return tryLockTimes(args[2]);
    }
    if (command == "publish" && args.size() == 5) {
        return publishOnce(args[2], argument(3), std::stoull(argument(4)));
    }
    if (command == "publish-stall" && args.size() == 4) {
        return publishStall(args[2], std::stoull(argument(3)));
    }
    if (command == "sweep" && args.size() == 4) {
        return sweepOnce(args[2], std::stod(argument(3)));
    }
    if (command == "root" && args.size() == 2) {
        say(toUtf8(cacheRootFolder()));
        return 0;
    }
    if (command == "open" && args.size() == 3) {
        return openOnce(args[2]);
    }
    if (command == "hold-folder" && args.size() == 3) {
        return holdFolder(args[2]);
    }
    if (command == "remove-tree" && args.size() == 3) {
        files::removeTree(args[2]);
        return 0;
    }
    say("usage: cache_worker COMMAND ...");
    return 1;
}

} // namespace
} // namespace pellarin

int wmain(int argc, wchar_t** argv) {
    try {
        return pellarin::run(std::vector<std::wstring>(argv, argv + argc));
    } catch (const std::exception& failure) {
        pellarin::say(std::string("error ") + failure.what());
        return 1;
    }
}
