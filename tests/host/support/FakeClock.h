// A clock the test sets by hand, for exact rate windows and retention times.
#pragma once

#include "lib/system/Clock.h"

namespace pellarin::testing {

class FakeClock final : public Clock {
public:
    double unix = 1766300000.0;
    double monotonic = 1000.0;

    double unixSeconds() const override { return unix; }
    double monotonicSeconds() const override { return monotonic; }

    void advance(double seconds) {
        unix += seconds;
        monotonic += seconds;
    }
};

} // namespace pellarin::testing
