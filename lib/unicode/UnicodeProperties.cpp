#include "lib/unicode/UnicodeProperties.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace pellarin::unicode {
namespace {

struct DecompositionEntry {
    char32_t codePoint;
    std::uint16_t offset;
    std::uint8_t length;
};

struct CompositionEntry {
    char32_t first;
    char32_t second;
    char32_t composite;
};

#include "lib/unicode/UnicodeTables.inc"

constexpr char32_t maxCodePoint = 0x10FFFF;

} // namespace

const CharProperties& charProperties(char32_t c) {
    if (c > maxCodePoint) {
        c = 0x10FFFE; // a noncharacter: unassigned, no break property, no decomposition
    }
    constexpr char32_t mask3 = (1u << stage3Shift) - 1;
    constexpr char32_t mask2 = (1u << stage2Shift) - 1;
    const std::size_t block2 = stage1[c >> (stage3Shift + stage2Shift)];
    const std::size_t block3 = stage2[(block2 << stage2Shift) + ((c >> stage3Shift) & mask2)];
    return propertyRecords[stage3[(block3 << stage3Shift) + (c & mask3)]];
}

std::u32string_view canonicalDecomposition(char32_t c) {
    if ((charProperties(c).flags & CharProperties::decomposes) == 0) {
        return {};
    }
    const auto* const end = std::end(decompositions);
    const auto* const found = std::lower_bound(
        std::begin(decompositions), end, c,
        [](const DecompositionEntry& entry, char32_t key) { return entry.codePoint < key; });
    if (found == end || found->codePoint != c) {
        return {};
    }
    return {decompositionData + found->offset, found->length};
}

char32_t composePair(char32_t first, char32_t second) {
    const auto* const end = std::end(compositions);
    const auto* const found = std::lower_bound(
        std::begin(compositions), end, std::pair{first, second},
        [](const CompositionEntry& entry, const std::pair<char32_t, char32_t>& key) {
            return entry.first != key.first ? entry.first < key.first : entry.second < key.second;
        });
    if (found == end || found->first != first || found->second != second) {
        return 0;
    }
    return found->composite;
}

} // namespace pellarin::unicode
