// The system's precise wall clock and performance counter.
#pragma once

#include "lib/system/Clock.h"

namespace pellarin {

class SystemClock final : public Clock {
public:
    double unixSeconds() const override;
    double monotonicSeconds() const override;
};

} // namespace pellarin
