#include "lib/system/SystemClock.h"

#include "lib/system/WindowsCompat.h"

namespace pellarin {
namespace {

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
    return fileTimeToUnixSeconds((static_cast<std::uint64_t>(now.dwHighDateTime) << 32) |
                                 now.dwLowDateTime);
}

double SystemClock::monotonicSeconds() const {
    LARGE_INTEGER counter{};
    QueryPerformanceCounter(&counter);
    return static_cast<double>(counter.QuadPart) / counterFrequency();
}

} // namespace pellarin
