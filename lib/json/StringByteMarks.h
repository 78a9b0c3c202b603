// Which bytes of a JSON string need an escape, judged one or eight at a time, for the reader's
// plain runs and the writer's.
#pragma once

#include <bit>
#include <cstdint>

namespace pellarin {

// A byte that a JSON string cannot hold as it is.
constexpr bool needsEscape(unsigned char byte) {
    return byte < 0x20 || byte == '"' || byte == '\\';
}

inline constexpr std::uint64_t eachByte = 0x0101010101010101;

// The high bit of the first byte of word that is a quote, a backslash or below 0x20 is set, and
// no bit before it. Each term marks its first match exactly; borrows only mark bytes after it.
constexpr std::uint64_t escapeMarks(std::uint64_t word) {
    const std::uint64_t quote = word ^ (eachByte * '"');
    const std::uint64_t backslash = word ^ (eachByte * '\\');
    const std::uint64_t marks = ((quote - eachByte) & ~quote) |
                                ((backslash - eachByte) & ~backslash) |
                                ((word - eachByte * 0x20) & ~word);
    return marks & (eachByte * 0x80);
}

// The same, with the bytes above 0x7F marked too (the reader decodes UTF-8 itself).
constexpr std::uint64_t escapeOrHighMarks(std::uint64_t word) {
    return escapeMarks(word) | (word & (eachByte * 0x80));
}

// The index, in memory order, of the first byte whose high bit is set in marks (not zero).
constexpr int firstMarkedByte(std::uint64_t marks) {
    if constexpr (std::endian::native == std::endian::little) {
        return std::countr_zero(marks) / 8;
    } else {
        return std::countl_zero(marks) / 8;
    }
}

} // namespace pellarin
