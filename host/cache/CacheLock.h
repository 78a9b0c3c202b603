// A held cache lock: an open cache.lock with its first byte locked exclusively. Closing the
// handle (destroying the lock) releases it; so does the end of the process. On release it notes
// the time in its cache (see ClipCache::lock), so it must not outlive the cache that took it.
#pragma once

#include "lib/system/UniqueResource.h"

#include <chrono>

namespace pellarin {

class CacheLock {
public:
    using Instant = std::chrono::steady_clock::time_point;

    CacheLock(files::UniqueHandle handle, Instant& releasedAt)
        : handle_(std::move(handle)), releasedAt_(&releasedAt) {}
    CacheLock(CacheLock&& other) noexcept
        : handle_(std::move(other.handle_)), releasedAt_(other.releasedAt_) {}
    CacheLock& operator=(CacheLock&&) = delete;
    ~CacheLock() {
        if (handle_) {
            handle_.reset();
            *releasedAt_ = std::chrono::steady_clock::now();
        }
    }

private:
    files::UniqueHandle handle_;
    Instant* releasedAt_;
};

} // namespace pellarin
