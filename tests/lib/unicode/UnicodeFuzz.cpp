// Fuzzes NFC and grapheme boundaries on arbitrary UTF-16 text (unpaired surrogates included):
// NFC is stable, the buffer protocol agrees with itself, and boundaries are increasing, end at the
// text's end and never split a surrogate pair.
#include "lib/unicode/GraphemeBreakIterator.h"
#include "lib/unicode/Normalizer.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

using namespace pellarin::unicode;

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

std::u16string nfc(const NfcNormalizer* normalizer, const std::u16string& text) {
    UnicodeStatus status = UnicodeStatus::Ok;
    std::u16string out(text.size() * 3 + 4, u'\0');
    const std::int32_t length = normalize(normalizer, text, out, status);
    check(status == UnicodeStatus::Ok && length >= 0 &&
          static_cast<std::size_t>(length) <= out.size());
    out.resize(static_cast<std::size_t>(length));
    return out;
}

bool isLowSurrogate(char16_t unit) {
    return unit >= 0xDC00 && unit <= 0xDFFF;
}
bool isHighSurrogate(char16_t unit) {
    return unit >= 0xD800 && unit <= 0xDBFF;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::u16string text;
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        text += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    }

    UnicodeStatus status = UnicodeStatus::Ok;
    const NfcNormalizer* const normalizer = nfcInstance(status);
    const std::u16string once = nfc(normalizer, text);
    check(nfc(normalizer, once) == once);

    std::u16string small(once.size() / 2, u'\0');
    const std::int32_t needed = normalize(normalizer, text, small, status);
    check(static_cast<std::size_t>(needed) == once.size());
    check(status ==
          (small.size() < once.size() ? UnicodeStatus::BufferOverflow : UnicodeStatus::Ok));
    check(once.compare(0, small.size(), small) == 0);

    GraphemeBreakIterator iterator(text);
    std::int32_t last = 0;
    for (std::int32_t b = iterator.next(); b != GraphemeBreakIterator::done; b = iterator.next()) {
        const auto at = static_cast<std::size_t>(b);
        check(b > last && at <= text.size());
        check(at == text.size() || !isLowSurrogate(text[at]) || !isHighSurrogate(text[at - 1]));
        last = b;
    }
    check(static_cast<std::size_t>(last) == text.size());
    return 0;
}
