// The time source that the session, the cache and the maintenance modes are given, so that tests
// control wall-clock and interval time exactly.
#pragma once

namespace pellarin {

class Clock {
public:
    virtual ~Clock() = default;
    // Seconds since 1970-01-01 00:00 UTC, with fraction.
    virtual double unixSeconds() const = 0;
    // Steadily increasing seconds from an arbitrary origin; only differences mean something.
    virtual double monotonicSeconds() const = 0;
};

} // namespace pellarin
