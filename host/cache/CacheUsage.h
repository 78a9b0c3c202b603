// How full the cache is: entry folders and the sum of their recorded clip sizes.
#pragma once

#include <cstdint>

namespace pellarin {

struct CacheUsage {
    std::uint64_t entries = 0;
    std::uint64_t bytes = 0;
};

} // namespace pellarin
