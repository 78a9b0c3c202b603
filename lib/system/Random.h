// The random source that the session and the cache are given (identifiers, temporary names).
#pragma once

#include "lib/Bytes.h"

#include <cstddef>

namespace pellarin {

class Random {
public:
    virtual ~Random() = default;
    virtual Bytes bytes(std::size_t count) = 0;
};

} // namespace pellarin
