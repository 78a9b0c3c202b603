#include "host/naming/HandoffFileName.h"

#include "lib/text/Utf.h"
#include "lib/unicode/CharCategory.h"
#include "lib/unicode/GraphemeBreakIterator.h"
#include "lib/unicode/Normalizer.h"

#include <algorithm>
#include <array>
#include <limits>

namespace pellarin {
namespace {

using unicode::CharCategory;
using unicode::UnicodeStatus;

constexpr std::uint64_t noLimit = std::numeric_limits<std::uint64_t>::max();
// Leaves room for an underscore in front of a reserved name within 121 bytes.
constexpr std::size_t maxUtf8Bytes = 120;
constexpr std::u32string_view keptPunctuation = U"-_.,()[]#+'!&@=~";

// NFC when the normaliser works; the text unchanged when it does not.
std::u32string normalizeText(const std::u32string& text) {
    const std::u16string units = utf16FromCodePoints(text);
    UnicodeStatus status = UnicodeStatus::Ok;
    const unicode::NfcNormalizer* const normalizer = unicode::nfcInstance(status);
    if (unicode::isFailure(status)) {
        return text;
    }
    std::u16string result(units.size() + 16, u'\0');
    std::int32_t length = unicode::normalize(normalizer, units, result, status);
    if (status == UnicodeStatus::BufferOverflow) {
        status = UnicodeStatus::Ok;
        result.assign(static_cast<std::size_t>(length), u'\0');
        length = unicode::normalize(normalizer, units, result, status);
    }
    if (!unicode::isSuccess(status)) {
        return text;
    }
    result.resize(static_cast<std::size_t>(length));
    return codePointsFromUtf16(result);
}

// Only the solidus separates; an empty text or one of solidi only gives an empty text.
std::u32string lastPathComponent(std::u32string_view text) {
    while (!text.empty() && text.back() == U'/') {
        text.remove_suffix(1);
    }
    const std::size_t slash = text.rfind(U'/');
    return std::u32string(slash == std::u32string_view::npos ? text : text.substr(slash + 1));
}

std::u32string mapByCategory(std::u32string_view text) {
    std::u32string out;
    out.reserve(text.size());
    for (const char32_t c : text) {
        const CharCategory category = unicode::charType(c);
        if (category >= CharCategory::UppercaseLetter && category <= CharCategory::OtherNumber) {
            out += c; // letters, marks, numbers
        } else if (category >= CharCategory::SpaceSeparator &&
                   category <= CharCategory::ParagraphSeparator) {
            if (out.empty() || out.back() != U' ') {
                out += U' ';
            }
        } else if (category == CharCategory::ControlChar || category == CharCategory::FormatChar) {
            continue; // controls and format characters
        } else {
            out += keptPunctuation.find(c) != std::u32string_view::npos ? c : U'-';
        }
    }
    return out;
}

bool isDotOrSpace(char32_t c) {
    return c == U'.' || c == U' ';
}

void dropTrailingDotsAndSpaces(std::u32string& text) {
    while (!text.empty() && isDotOrSpace(text.back())) {
        text.pop_back();
    }
}

void trimDotsAndSpaces(std::u32string& text) {
    dropTrailingDotsAndSpaces(text);
    std::size_t start = 0;
    while (start < text.size() && isDotOrSpace(text[start])) {
        ++start;
    }
    text.erase(0, start);
}

// Compares with ASCII letters folded to lower case and nothing else folded.
bool endsWithFolded(std::u32string_view text, std::u32string_view lowerSuffix) {
    if (text.size() < lowerSuffix.size()) {
        return false;
    }
    const std::u32string_view tail = text.substr(text.size() - lowerSuffix.size());
    for (std::size_t i = 0; i < tail.size(); ++i) {
        const char32_t c = tail[i] >= U'A' && tail[i] <= U'Z' ? tail[i] + (U'a' - U'A') : tail[i];
        if (c != lowerSuffix[i]) {
            return false;
        }
    }
    return true;
}

void dropOneMidiExtension(std::u32string& text) {
    if (endsWithFolded(text, U".midi")) {
        text.resize(text.size() - 5);
    } else if (endsWithFolded(text, U".mid")) {
        text.resize(text.size() - 4);
    }
}

std::size_t utf8Bytes(std::u16string_view units) {
    std::size_t bytes = 0;
    for (const char16_t unit : units) {
        if (unit < 0x80) {
            bytes += 1;
        } else if (unit < 0x800) {
            bytes += 2;
        } else if (unit >= 0xD800 && unit <= 0xDBFF) {
            bytes += 4; // the pair's low surrogate adds nothing
        } else if (unit < 0xDC00 || unit > 0xDFFF) {
            bytes += 3;
        }
    }
    return bytes;
}

// Cuts at the last grapheme boundary that keeps both the UTF-8 bytes and the UTF-16 budget.
std::u32string cutToSize(const std::u32string& text, std::uint64_t limit) {
    const std::u16string units = utf16FromCodePoints(text);
    const std::uint64_t budget = limit == noLimit ? noLimit : limit == 0 ? 0 : limit - 1;
    UnicodeStatus status = UnicodeStatus::Ok;
    const auto iterator = unicode::openCharacterBreakIterator(units, status);
    if (iterator == nullptr || unicode::isFailure(status)) {
        return {};
    }
    std::size_t accepted = 0;
    std::size_t bytes = 0;
    for (std::int32_t b = iterator->next(); b != unicode::GraphemeBreakIterator::done;
         b = iterator->next()) {
        const auto boundary = static_cast<std::size_t>(b);
        bytes += utf8Bytes(std::u16string_view(units).substr(accepted, boundary - accepted));
        if (bytes > maxUtf8Bytes || boundary > budget) {
            break;
        }
        accepted = boundary;
    }
    return codePointsFromUtf16(std::u16string_view(units).substr(0, accepted));
}

// CON, PRN, AUX, NUL, COM1-9 and LPT1-9 (with superscript digits too) name devices on Windows,
// whatever extension follows them.
bool isReservedDeviceName(std::string_view name) {
    std::string_view stem = name.substr(0, name.find('.'));
    while (!stem.empty() && stem.back() == ' ') {
        stem.remove_suffix(1);
    }
    std::string upper(stem);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    if (upper == "CON" || upper == "PRN" || upper == "AUX" || upper == "NUL") {
        return true;
    }
    if (upper.size() < 4 || (upper.compare(0, 3, "COM") != 0 && upper.compare(0, 3, "LPT") != 0)) {
        return false;
    }
    const std::string_view digit = std::string_view(upper).substr(3);
    constexpr std::array<std::string_view, 3> superscripts = {"\u00B9", "\u00B2", "\u00B3"};
    return (digit.size() == 1 && digit[0] >= '1' && digit[0] <= '9') ||
           std::find(superscripts.begin(), superscripts.end(), digit) != superscripts.end();
}

} // namespace

std::string makeHandoffFileName(std::string_view suggestedName, std::uint64_t limit) {
    std::u32string text =
        mapByCategory(lastPathComponent(normalizeText(decodeUtf8(suggestedName))));
    dropTrailingDotsAndSpaces(text);
    dropOneMidiExtension(text);
    trimDotsAndSpaces(text);
    text = cutToSize(text, limit);
    trimDotsAndSpaces(text);
    const std::string name = text.empty() ? std::string("clip") : encodeUtf8(text);
    std::string fileName = isReservedDeviceName(name) ? "_" : "";
    fileName += name;
    fileName += ".mid";
    return fileName;
}

} // namespace pellarin
