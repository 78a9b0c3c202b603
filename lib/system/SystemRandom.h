// The system-preferred cryptographic generator. It never falls back to predictable bytes: when
// the system generator fails, the process aborts.
#pragma once

#include "lib/system/Random.h"

namespace pellarin {

class SystemRandom final : public Random {
public:
    Bytes bytes(std::size_t count) override;
};

} // namespace pellarin
