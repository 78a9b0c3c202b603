#include "lib/unicode/Normalizer.h"

#include "lib/text/Utf.h"
#include "lib/unicode/UnicodeProperties.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace pellarin::unicode {
namespace {

// Hangul syllables are composed and decomposed arithmetically (Unicode chapter 3.12).
constexpr char32_t syllableBase = 0xAC00;
constexpr char32_t leadingBase = 0x1100;
constexpr char32_t vowelBase = 0x1161;
constexpr char32_t trailingBase = 0x11A7;
constexpr char32_t vowelCount = 21;
constexpr char32_t trailingCount = 28;
constexpr char32_t leadingCount = 19;
constexpr char32_t syllableCount = leadingCount * vowelCount * trailingCount;

bool isSyllable(char32_t c) {
    return c >= syllableBase && c < syllableBase + syllableCount;
}

std::uint8_t combiningClass(char32_t c) {
    return charProperties(c).combiningClass;
}

// The NFC quick check: text of NFC_QC=Yes characters whose marks are in canonical order is
// already NFC, and most names are such text.
class QuickCheck {
public:
    bool accepts(char32_t c) {
        const CharProperties& properties = charProperties(c);
        if ((properties.flags & CharProperties::nfcNotQuick) != 0 ||
            (properties.combiningClass != 0 && properties.combiningClass < lastClass_)) {
            return false;
        }
        lastClass_ = properties.combiningClass;
        return true;
    }

private:
    std::uint8_t lastClass_ = 0;
};

bool isQuickNfc(std::u32string_view text) {
    QuickCheck check;
    return std::all_of(text.begin(), text.end(), [&](char32_t c) { return check.accepts(c); });
}

bool isQuickNfc(std::u16string_view text) {
    QuickCheck check;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            c = 0x10000 + (c - 0xD800) * 0x400 + (text[++i] - 0xDC00);
        }
        if (!check.accepts(c)) {
            return false;
        }
    }
    return true;
}

// Appends c and moves it in front of any preceding marks of a higher class (canonical ordering;
// the sort is stable, so marks of equal class keep their order).
void appendOrdered(std::u32string& out, char32_t c) {
    out += c;
    const std::uint8_t cls = combiningClass(c);
    if (cls == 0) {
        return;
    }
    std::size_t i = out.size() - 1;
    while (i > 0 && combiningClass(out[i - 1]) > cls) {
        std::swap(out[i - 1], out[i]);
        --i;
    }
}

std::u32string decompose(std::u32string_view text) {
    std::u32string out;
    out.reserve(text.size() + text.size() / 2);
    for (const char32_t c : text) {
        if (isSyllable(c)) {
            const char32_t index = c - syllableBase;
            out += leadingBase + index / (vowelCount * trailingCount);
            out += vowelBase + (index % (vowelCount * trailingCount)) / trailingCount;
            if (index % trailingCount != 0) {
                out += trailingBase + index % trailingCount;
            }
            continue;
        }
        const std::u32string_view parts = canonicalDecomposition(c);
        if (parts.empty()) {
            appendOrdered(out, c);
            continue;
        }
        for (const char32_t part : parts) {
            appendOrdered(out, part);
        }
    }
    return out;
}

char32_t composeHangul(char32_t first, char32_t second) {
    if (first >= leadingBase && first < leadingBase + leadingCount && second >= vowelBase &&
        second < vowelBase + vowelCount) {
        return syllableBase +
               ((first - leadingBase) * vowelCount + (second - vowelBase)) * trailingCount;
    }
    if (isSyllable(first) && (first - syllableBase) % trailingCount == 0 && second > trailingBase &&
        second < trailingBase + trailingCount) {
        return first + (second - trailingBase);
    }
    return 0;
}

char32_t compose(char32_t first, char32_t second) {
    const char32_t hangul = composeHangul(first, second);
    return hangul != 0 ? hangul : composePair(first, second);
}

// Canonical composition in place: each character joins the last starter unless a character of
// the same or a higher class stands between them (it is blocked).
void composeInPlace(std::u32string& text) {
    if (text.empty()) {
        return;
    }
    constexpr int blocked = 256;
    std::size_t starter = 0;
    int lastClass = combiningClass(text[0]) == 0 ? 0 : blocked;
    std::size_t kept = 1;
    for (std::size_t i = 1; i < text.size(); ++i) {
        const char32_t c = text[i];
        const int cls = combiningClass(c);
        const char32_t composite = compose(text[starter], c);
        if (composite != 0 && (lastClass < cls || lastClass == 0)) {
            text[starter] = composite;
            continue;
        }
        if (cls == 0) {
            starter = kept;
        }
        lastClass = cls;
        text[kept++] = c;
    }
    text.resize(kept);
}

} // namespace

std::u32string NfcNormalizer::normalize(std::u32string_view text) const {
    if (isQuickNfc(text)) {
        return std::u32string(text);
    }
    std::u32string out = decompose(text);
    composeInPlace(out);
    return out;
}

const NfcNormalizer* nfcInstance(UnicodeStatus& status) {
    static const NfcNormalizer instance;
    return isFailure(status) ? nullptr : &instance;
}

std::int32_t normalize(const NfcNormalizer* normalizer, std::u16string_view source,
                       std::span<char16_t> destination, UnicodeStatus& status) {
    if (isFailure(status)) {
        return 0;
    }
    constexpr auto maxLength = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
    if (normalizer == nullptr || source.size() > maxLength || destination.size() > maxLength) {
        status = UnicodeStatus::IllegalArgument;
        return 0;
    }
    const std::u16string result =
        isQuickNfc(source)
            ? std::u16string(source)
            : utf16FromCodePoints(normalizer->normalize(codePointsFromUtf16(source)));
    if (result.size() > maxLength) {
        status = UnicodeStatus::IndexOutOfBounds;
        return 0;
    }
    std::copy_n(result.begin(), std::min(result.size(), destination.size()), destination.begin());
    if (result.size() > destination.size()) {
        status = UnicodeStatus::BufferOverflow;
    }
    return static_cast<std::int32_t>(result.size());
}

} // namespace pellarin::unicode
