// A clock the test sets by hand and a random source that counts, so names are predictable.
#pragma once

#include "lib/system/Clock.h"
#include "lib/system/Random.h"

namespace pellarin {

class FakeClock final : public Clock {
public:
    explicit FakeClock(double now = 1700000000.0) : now_(now) {}
    double unixSeconds() const override { return now_; }
    double monotonicSeconds() const override { return now_; }
    void set(double now) { now_ = now; }

private:
    double now_;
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

} // namespace pellarin
