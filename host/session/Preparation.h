// What the session keeps per prepared clip, and per admitted PREPARE of its rate window.
#pragma once

#include <cstdint>
#include <string>

namespace pellarin {

// The store holds the clip's entry until the session releases it.
struct Preparation {
    std::string clipId;
    std::int64_t generation = 0;
    std::string sha256;
};

struct AdmissionRecord {
    double time = 0.0;       // monotonic seconds
    std::uint64_t bytes = 0; // the declared byteLength
};

} // namespace pellarin
