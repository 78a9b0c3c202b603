#include "host/protocol/ErrorCode.h"

#include <array>

namespace pellarin {

std::string_view wireName(ErrorCode code) {
    static constexpr std::array<std::string_view, 13> names{"BAD_REQUEST",
                                                            "UNSUPPORTED_VERSION",
                                                            "NOT_READY",
                                                            "TOO_LARGE",
                                                            "LENGTH_MISMATCH",
                                                            "HASH_MISMATCH",
                                                            "NOT_MIDI",
                                                            "UNKNOWN_PREPARED",
                                                            "STALE",
                                                            "BUSY",
                                                            "CACHE_FULL",
                                                            "RATE_LIMITED",
                                                            "DUPLICATE_REQUEST"};
    const auto index = static_cast<std::uint32_t>(code);
    return index < names.size() ? names[index] : "INTERNAL";
}

} // namespace pellarin
