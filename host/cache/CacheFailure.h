// A failure of the clip cache: code 0 means the cache is full, code 1 any other failure.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace pellarin {

inline constexpr std::uint32_t cacheFullCode = 0;
inline constexpr std::uint32_t cacheErrorCode = 1;

class CacheFailure : public std::runtime_error {
public:
    CacheFailure(std::uint32_t code, const std::string& text)
        : std::runtime_error(text), code_(code) {}

    std::uint32_t code() const { return code_; }

private:
    std::uint32_t code_;
};

} // namespace pellarin
