// A failure of the clip cache: code 0 means the cache is full, code 1 any other failure.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace pellarin {

inline constexpr std::uint32_t cacheFullCode = 0;
inline constexpr std::uint32_t cacheErrorCode = 1;

// The words of the failures the cache finds itself; a failed file call passes on its own word.
inline constexpr char cacheFullWord[] = "full";
inline constexpr char cacheLockWord[] = "cache-lock";
inline constexpr char cacheBusyWord[] = "cache-busy";
inline constexpr char pathTooLongWord[] = "path-too-long";
inline constexpr char makeFolderWord[] = "mkdir";
inline constexpr char ownerLockWord[] = "owner-lock";
inline constexpr char noLocalAppDataWord[] = "no-local-app-data";

class CacheFailure : public std::runtime_error {
public:
    CacheFailure(std::uint32_t code, const std::string& text)
        : std::runtime_error(text), code_(code) {}

    std::uint32_t code() const { return code_; }

private:
    std::uint32_t code_;
};

} // namespace pellarin
