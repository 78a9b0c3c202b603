// The vectorised Base64 kernels: each 32-character block is judged and translated with nibble
// lookups (one pshufb each) and packed with two multiply-adds and two shuffles. Compiled for AVX2
// function by function, so the rest of the program still runs on any x64 CPU.
#include "host/protocol/Base64Paths.h"

#include <array>
#include <cstdint>
#include <immintrin.h>
#include <string_view>

namespace pellarin::base64 {
namespace {

constexpr std::string_view alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr int sextetOf(unsigned c) {
    const std::size_t at = alphabet.find(static_cast<char>(c));
    return at != std::string_view::npos ? static_cast<int>(at) : -1;
}

// A character is invalid exactly when hi[its high nibble] & lo[its low nibble] is not zero: each
// distinct set of invalid low nibbles among the high nibbles gets a bit of its own.
// offset[index] turns a valid character into its value; the index is the high nibble, one less
// for "/" (the only character of its nibble whose offset differs from "+").
struct NibbleTables {
    std::array<std::uint8_t, 16> lo{};
    std::array<std::uint8_t, 16> hi{};
    std::array<std::uint8_t, 16> offset{};
    bool consistent = true;
};

constexpr NibbleTables makeTables() {
    NibbleTables t;
    std::array<unsigned, 8> sets{};
    unsigned used = 0;
    for (unsigned h = 0; h < 16; ++h) {
        unsigned invalidLows = 0;
        for (unsigned l = 0; l < 16; ++l) {
            invalidLows |= sextetOf(h * 16 + l) < 0 ? 1u << l : 0u;
        }
        if (invalidLows == 0) {
            continue;
        }
        unsigned bit = 0;
        while (bit < used && sets[bit] != invalidLows) {
            ++bit;
        }
        if (bit == used) {
            if (used == sets.size()) {
                t.consistent = false;
                return t;
            }
            sets[used++] = invalidLows;
        }
        t.hi[h] |= static_cast<std::uint8_t>(1u << bit);
        for (unsigned l = 0; l < 16; ++l) {
            if ((invalidLows >> l & 1u) != 0) {
                t.lo[l] |= static_cast<std::uint8_t>(1u << bit);
            }
        }
    }
    std::array<bool, 16> set{};
    for (unsigned c = 0; c < 128; ++c) {
        const int value = sextetOf(c);
        if (value < 0) {
            continue;
        }
        const unsigned index = (c >> 4) - (c == '/' ? 1u : 0u);
        const auto offset = static_cast<std::uint8_t>(value - static_cast<int>(c));
        if (set[index] && t.offset[index] != offset) {
            t.consistent = false;
        }
        set[index] = true;
        t.offset[index] = offset;
    }
    return t;
}

constexpr NibbleTables nibbles = makeTables();
static_assert(nibbles.consistent);

constexpr bool tablesJudgeEveryByte() {
    for (unsigned c = 0; c < 256; ++c) {
        const bool refused = (nibbles.hi[c >> 4] & nibbles.lo[c & 15]) != 0;
        if (refused != (sextetOf(c) < 0)) {
            return false;
        }
    }
    return true;
}
static_assert(tablesJudgeEveryByte());

__attribute__((target("avx2"))) __m256i broadcast(const std::array<std::uint8_t, 16>& table) {
    return _mm256_broadcastsi128_si256(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(table.data())));
}

__attribute__((target("avx2"))) __m256i refusedMarks(__m256i chars, __m256i lo, __m256i hi) {
    const __m256i low4 = _mm256_set1_epi8(0x0F);
    const __m256i high = _mm256_and_si256(_mm256_srli_epi32(chars, 4), low4);
    const __m256i low = _mm256_and_si256(chars, low4);
    return _mm256_and_si256(_mm256_shuffle_epi8(lo, low), _mm256_shuffle_epi8(hi, high));
}

} // namespace

__attribute__((target("avx2"))) bool decodeBlocksAvx2(const unsigned char* in, std::size_t blocks,
                                                      unsigned char* out) {
    const __m256i lo = broadcast(nibbles.lo);
    const __m256i hi = broadcast(nibbles.hi);
    const __m256i offsets = broadcast(nibbles.offset);
    const __m256i low4 = _mm256_set1_epi8(0x0F);
    const __m256i slash = _mm256_set1_epi8('/');
    // Sextets a b c d of a group: a*64+b and c*64+d, then (a*64+b)*4096 + c*64+d.
    const __m256i pairWeights = _mm256_set1_epi32(0x01400140);
    const __m256i quadWeights = _mm256_set1_epi32(0x00011000);
    // Each group's three bytes, most significant first; twelve per 128-bit lane, then joined.
    const __m256i order = _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1,
                                           2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    const __m256i join = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
    for (std::size_t b = 0; b < blocks; ++b, in += 32, out += 24) {
        const __m256i chars = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
        const __m256i refused = refusedMarks(chars, lo, hi);
        if (!_mm256_testz_si256(refused, refused)) {
            return false;
        }
        const __m256i high = _mm256_and_si256(_mm256_srli_epi32(chars, 4), low4);
        const __m256i index = _mm256_add_epi8(high, _mm256_cmpeq_epi8(chars, slash));
        const __m256i sextets = _mm256_add_epi8(chars, _mm256_shuffle_epi8(offsets, index));
        const __m256i groups =
            _mm256_madd_epi16(_mm256_maddubs_epi16(sextets, pairWeights), quadWeights);
        const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(groups, order), join);
        // Stored after the block was loaded: in place, the 32 bytes end within this block.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), bytes);
    }
    return true;
}

} // namespace pellarin::base64
