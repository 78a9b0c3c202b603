// Small drivers of the ICU-style calls that the Unicode tests share.
#pragma once

#include "lib/unicode/GraphemeBreakIterator.h"
#include "lib/unicode/Normalizer.h"

#include <string>
#include <vector>

namespace pellarin::unicode {

// NFC through the instance and the buffer protocol, with a buffer that always suffices.
inline std::u16string normalizeToNfc(const std::u16string& text) {
    UnicodeStatus status = UnicodeStatus::Ok;
    const NfcNormalizer* const normalizer = nfcInstance(status);
    std::u16string out(text.size() * 3 + 16, u'\0');
    const std::int32_t length = normalize(normalizer, text, out, status);
    out.resize(isSuccess(status) ? static_cast<std::size_t>(length) : 0);
    return out;
}

// Every boundary after the text's start, as the iterator reports them.
inline std::vector<std::int32_t> graphemeBoundaries(const std::u16string& text) {
    GraphemeBreakIterator iterator(text);
    std::vector<std::int32_t> out;
    for (std::int32_t b = iterator.next(); b != GraphemeBreakIterator::done; b = iterator.next()) {
        out.push_back(b);
    }
    return out;
}

} // namespace pellarin::unicode
