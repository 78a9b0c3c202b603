#include "lib/system/SystemClock.h"

#include "lib/system/WindowsCompat.h"

namespace pellarin {
namespace {

constexpr unsigned long long unixEpochAsFileTime = 116444736000000000ULL;

double counterFrequency() {
    static const double frequency = [] {
        LARGE_INTEGER value{};
        QueryPerformanceFrequency(&value);
        return static_cast<double>(value.QuadPart);
    }();
    return frequency;
}

} // namespace

double SystemClock::unixSeconds() const {
    FILETIME now{};
    GetSystemTimePreciseAsFileTime(&now);
    const unsigned long long ticks =
        (static_cast<unsigned long long>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    return static_cast<double>(ticks - unixEpochAsFileTime) / 10000000.0;
}

double SystemClock::monotonicSeconds() const {
    LARGE_INTEGER counter{};
    QueryPerformanceCounter(&counter);
    return static_cast<double>(counter.QuadPart) / counterFrequency();
}

} // namespace pellarin
