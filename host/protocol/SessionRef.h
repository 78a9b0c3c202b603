// The pair that names an extension session; every answer carries one.
#pragma once

#include <cstdint>
#include <string>

namespace pellarin {

struct SessionRef {
    std::string id;
    std::int64_t epoch = 0;

    bool operator==(const SessionRef&) const = default;
};

// The session shown by answers that have none of their own: before any HELLO, or when the
// request's session could not be read.
inline const SessionRef defaultSessionRef{"unbound-session-0", 1};

} // namespace pellarin
