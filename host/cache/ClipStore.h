// What a session needs of the clip cache: publishing a checked clip that it then holds, letting
// go of it, and how full the cache is. The clip cache is the one the program uses.
#pragma once

#include "host/cache/CacheUsage.h"
#include "host/cache/EntryRecord.h"
#include "lib/Bytes.h"

#include <functional>
#include <string>
#include <string_view>

namespace pellarin {

// A published clip as the PREPARED answer names it, all UTF-8.
struct StoredClip {
    std::string preparedId;
    std::string fileName;
    std::string path;
};

// The clip's own checks, run on the publishing thread while the store writes the clip; one throws
// to refuse the clip, and then nothing written for it stays.
using ClipCheck = std::function<void()>;

class ClipStore {
public:
    virtual ~ClipStore() = default;

    // The clip stays held (safe from sweeps) until releaseClip; throws what check throws, or else
    // CacheFailure, with cacheFullCode when there is no room. The generation lets a full store
    // make room from superseded edits of the same clip.
    virtual StoredClip publishClip(ByteView clip, std::string_view suggestedName,
                                   std::string_view sha256, double retainUntil,
                                   const ClipGeneration& generation, const ClipCheck& check) = 0;
    // Unknown identifiers are ignored; the clip's files stay for a later sweep.
    virtual void releaseClip(const std::string& preparedId) = 0;
    virtual CacheUsage usage() const = 0;
};

} // namespace pellarin
