// NFC normalisation (Unicode Standard Annex #15) with the calling protocol of ICU's unorm2 C
// interface: get the instance, then normalise into a caller's buffer, which reports the needed
// length with bufferOverflow when it is too small.
#pragma once

#include "lib/unicode/UnicodeStatus.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace pellarin::unicode {

class NfcNormalizer {
public:
    // Unpaired surrogates pass through as characters of their own.
    std::u32string normalize(std::u32string_view text) const;
};

// Like unorm2_getNFCInstance: a failure already in status is kept and gives no instance.
const NfcNormalizer* nfcInstance(UnicodeStatus& status);

// Like unorm2_normalize: writes at most destination.size() units and returns the length of the
// whole result. A failure already in status returns 0 at once.
std::int32_t normalize(const NfcNormalizer* normalizer, std::u16string_view source,
                       std::span<char16_t> destination, UnicodeStatus& status);

} // namespace pellarin::unicode
