// Speed of the Unicode layer and of hand-off naming on short, mixed-script names, against a
// UTF-8 to UTF-16 round trip of the same text (and, natively, against the system's ICU).
#include "host/naming/HandoffFileName.h"
#include "lib/text/Utf.h"
#include "lib/unicode/CharCategory.h"
#include "lib/unicode/GraphemeBreakIterator.h"
#include "lib/unicode/Normalizer.h"
#include "tools/bench/BenchTable.h"

#include <random>
#include <string>
#include <vector>

#if PELLARIN_BENCH_ICU
#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#endif

namespace {

using namespace pellarin;

// Names of 10 to 60 code points drawn from Latin (some decomposed), Hangul, marks and emoji.
std::vector<std::string> makeNames(std::size_t count) {
    const std::vector<std::u32string> pieces = {U"Verse ",
                                                U"Chorus",
                                                U"e\u0301",
                                                U"\u00E9",
                                                U"\uD55C\uAD6D\uC5B4",
                                                U"\u1100\u1161",
                                                U"\U0001F469\u200D\U0001F467",
                                                U"\U0001F3B9",
                                                U"\U0001F1F0\U0001F1F7",
                                                U" - ",
                                                U"_v2",
                                                U"a\u0323\u0302",
                                                U"\u0915\u094D\u0937",
                                                U"Take 3",
                                                U"(final)",
                                                U"?: <x>"};
    std::mt19937 random(4);
    std::uniform_int_distribution<std::size_t> pick(0, pieces.size() - 1);
    std::vector<std::string> names;
    for (std::size_t i = 0; i < count; ++i) {
        std::u32string name;
        while (name.size() < 10 + i % 50) {
            name += pieces[pick(random)];
        }
        names.push_back(encodeUtf8(name));
    }
    return names;
}

} // namespace

int main() {
    const std::vector<std::string> names = makeNames(20000);
    std::vector<std::u16string> texts;
    double bytes = 0;
    for (const std::string& name : names) {
        texts.push_back(utf16FromCodePoints(decodeUtf8(name)));
        bytes += static_cast<double>(name.size());
    }

    bench::Table table("Unicode layer, 20000 names of 10 to 60 code points");
    table.measure("UTF-8 -> UTF-16 -> UTF-8 (baseline)", bytes, [&] {
        for (const std::string& name : names) {
            bench::keep(encodeUtf8(codePointsFromUtf16(utf16FromCodePoints(decodeUtf8(name)))));
        }
    });
    unicode::UnicodeStatus status = unicode::UnicodeStatus::Ok;
    const unicode::NfcNormalizer* const normalizer = unicode::nfcInstance(status);
    std::u16string buffer(1024, u'\0');
    table.measure("NFC (unicode::normalize)", bytes, [&] {
        for (const std::u16string& text : texts) {
            unicode::UnicodeStatus s = unicode::UnicodeStatus::Ok;
            bench::keep(unicode::normalize(normalizer, text, buffer, s));
        }
    });
    std::vector<std::u16string> nfcTexts;
    for (const std::u16string& text : texts) {
        unicode::UnicodeStatus s = unicode::UnicodeStatus::Ok;
        buffer.resize(static_cast<std::size_t>(unicode::normalize(normalizer, text, buffer, s)));
        nfcTexts.push_back(buffer);
        buffer.resize(1024);
    }
    table.measure("NFC of names already in NFC", bytes, [&] {
        for (const std::u16string& text : nfcTexts) {
            unicode::UnicodeStatus s = unicode::UnicodeStatus::Ok;
            bench::keep(unicode::normalize(normalizer, text, buffer, s));
        }
    });
    table.measure("grapheme boundaries (GraphemeBreakIterator)", bytes, [&] {
        for (const std::u16string& text : texts) {
            unicode::GraphemeBreakIterator iterator(text);
            while (iterator.next() != unicode::GraphemeBreakIterator::done) {
            }
        }
    });
    table.measure("charType of U+0000..U+10FFFF", 0x110000, [&] {
        unsigned sum = 0;
        for (char32_t c = 0; c <= 0x10FFFF; ++c) {
            sum += static_cast<unsigned>(unicode::charType(c));
        }
        bench::keep(sum);
    });
    table.measure("makeHandoffFileName", bytes, [&] {
        for (const std::string& name : names) {
            bench::keep(makeHandoffFileName(name, 200));
        }
    });
#if PELLARIN_BENCH_ICU
    UErrorCode icuStatus = U_ZERO_ERROR;
    const UNormalizer2* const icuNormalizer = unorm2_getNFCInstance(&icuStatus);
    table.measure("ICU unorm2_normalize", bytes, [&] {
        for (const std::u16string& text : texts) {
            UErrorCode s = U_ZERO_ERROR;
            bench::keep(unorm2_normalize(icuNormalizer, text.data(),
                                         static_cast<int32_t>(text.size()), buffer.data(),
                                         static_cast<int32_t>(buffer.size()), &s));
        }
    });
    table.measure("ICU unorm2_normalize, names already in NFC", bytes, [&] {
        for (const std::u16string& text : nfcTexts) {
            UErrorCode s = U_ZERO_ERROR;
            bench::keep(unorm2_normalize(icuNormalizer, text.data(),
                                         static_cast<int32_t>(text.size()), buffer.data(),
                                         static_cast<int32_t>(buffer.size()), &s));
        }
    });
    table.measure("ICU ubrk character boundaries", bytes, [&] {
        for (const std::u16string& text : texts) {
            UErrorCode s = U_ZERO_ERROR;
            UBreakIterator* const iterator =
                ubrk_open(UBRK_CHARACTER, "", text.data(), static_cast<int32_t>(text.size()), &s);
            while (ubrk_next(iterator) != UBRK_DONE) {
            }
            ubrk_close(iterator);
        }
    });
    table.measure("ICU u_charType of U+0000..U+10FFFF", 0x110000, [&] {
        unsigned sum = 0;
        for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
            sum += static_cast<unsigned>(u_charType(c));
        }
        bench::keep(sum);
    });
#endif
    table.print("UTF-8 -> UTF-16 -> UTF-8 (baseline)");
}
