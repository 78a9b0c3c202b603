// A clock the test sets by hand and a random source that counts, for exact rate windows,
// retention times and predictable names.
#pragma once

#include "lib/system/Clock.h"
#include "lib/system/Random.h"

#include <cstdint>

namespace pellarin::testing {

class FakeClock final : public Clock {
public:
    double unix = 1700000000.0;
    double monotonic = 1000.0;

    double unixSeconds() const override { return unix; }
    double monotonicSeconds() const override { return monotonic; }

    void set(double unixNow) { unix = unixNow; }
    void advance(double seconds) {
        unix += seconds;
        monotonic += seconds;
    }
};

// Each byte is one more than the last, so every draw differs from the one before.
class CountingRandom final : public Random {
public:
    Bytes bytes(std::size_t count) override {
        Bytes out(count);
        for (auto& byte : out) {
            byte = next_++;
        }
        return out;
    }

private:
    std::uint8_t next_ = 0;
};

} // namespace pellarin::testing
