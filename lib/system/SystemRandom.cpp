#include "lib/system/SystemRandom.h"

#include "lib/system/WindowsCompat.h"

#include <climits>
#include <cstdlib>

namespace pellarin {

Bytes SystemRandom::bytes(std::size_t count) {
    if (count == 0) {
        return {};
    }
    Bytes out(count, 0);
    if (count > ULONG_MAX ||
        !BCRYPT_SUCCESS(BCryptGenRandom(nullptr, out.data(), static_cast<ULONG>(count),
                                        BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
        std::abort();
    }
    return out;
}

} // namespace pellarin
