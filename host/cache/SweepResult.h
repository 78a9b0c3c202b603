// What one sweep did.
#pragma once

#include <cstdint>

namespace pellarin {

struct SweepResult {
    std::int32_t deleted = 0;            // entry folders removed
    std::int32_t kept = 0;               // entry folders whose time has not come
    std::int32_t owned = 0;              // entry folders a live process holds
    std::int32_t temporariesDeleted = 0; // publishing temporaries removed
    bool skipped = false;                // the cache lock was not free
};

// Exact tells owned from kept for every entry (what --sweep reports); DueOnly asks an entry's
// owner lock only when its time has come, and counts the others as kept.
enum class SweepCounts { Exact, DueOnly };

} // namespace pellarin
