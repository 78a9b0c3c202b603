// A held cache lock: an open cache.lock with its first byte locked exclusively. Closing the
// handle (destroying the lock) releases it; so does the end of the process.
#pragma once

#include "lib/system/UniqueResource.h"

namespace pellarin {

class CacheLock {
public:
    explicit CacheLock(files::UniqueHandle handle) : handle_(std::move(handle)) {}

private:
    files::UniqueHandle handle_;
};

} // namespace pellarin
