// The per-code-point Unicode data behind categories, NFC and grapheme clusters, looked up in the
// generated tables (UnicodeTables.inc, made by tools/unicode/generate_tables.py).
#pragma once

#include <cstdint>
#include <string_view>

namespace pellarin::unicode {

// Grapheme_Cluster_Break values of UAX #29, in the generator's order.
enum class GraphemeBreak : std::uint8_t {
    Other,
    Cr,
    Lf,
    Control,
    Extend,
    Zwj,
    RegionalIndicator,
    Prepend,
    SpacingMark,
    L,
    V,
    T,
    Lv,
    Lvt,
};

struct CharProperties {
    std::uint8_t category; // ICU's UCharCategory number
    std::uint8_t graphemeBreak;
    std::uint8_t combiningClass;
    std::uint8_t flags;

    static constexpr std::uint8_t decomposes = 1;
    static constexpr std::uint8_t extendedPictographic = 2;
    static constexpr std::uint8_t nfcNotQuick = 4; // NFC_QC is No or Maybe
};

// Code points above U+10FFFF get the properties of an unassigned code point.
const CharProperties& charProperties(char32_t c);

// The full canonical decomposition without Hangul syllables; empty when c has none.
std::u32string_view canonicalDecomposition(char32_t c);

// The primary composite of a starter and a following character, without Hangul syllables and
// composition exclusions; 0 when there is none.
char32_t composePair(char32_t first, char32_t second);

} // namespace pellarin::unicode
