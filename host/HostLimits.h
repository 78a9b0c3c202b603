// Every size, count and time limit of the host, compiled in. Nothing is read from a file, the
// environment or the registry: each mode builds this record with its defaults.
#pragma once

#include <cstdint>

namespace pellarin {

struct HostLimits {
    std::uint64_t maxClipBytes = 16777216;           // 16 MiB: largest declared byteLength
    std::uint64_t maxFrameBytes = 25165824;          // 24 MiB: largest frame delivered
    std::uint64_t maxSkippableFrameBytes = 67108864; // 64 MiB: above it the stream is given up
    std::uint64_t maxResponseBytes = 65536;          // a longer answer becomes INTERNAL
    std::uint64_t maxSuggestedNameLength = 200;      // UTF-16 units
    double publishedRetentionSeconds = 86400.0;
    double preparedRetentionSeconds = 300.0;
    double orphanRetentionSeconds = 86400.0;
    double temporaryRetentionSeconds = 3600.0;
    std::uint64_t maxCacheBytes = 268435456; // 256 MiB of recorded clip sizes
    std::uint64_t maxCacheEntries = 1024;
    std::int32_t rateWindowPrepares = 8;
    std::uint64_t rateWindowBytes = 50331648; // 48 MiB of declared clip bytes
    double rateWindowSeconds = 2.0;
    std::uint64_t recentRequestIdCount = 256;
    double cacheLockTimeoutSeconds = 2.0;
    std::uint64_t maxPathLength = 259; // UTF-16 units of a new clip file's path
};

} // namespace pellarin
