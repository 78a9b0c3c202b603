// Fuzzes makeHandoffFileName: the first byte picks the limit (0xFF: none, otherwise 5 + byte), the
// rest is the suggested name; inputs that request decoding would refuse are skipped. Every name is
// checked for safety; a name made only of ASCII and the characters of the table below, where NFC
// changes nothing and every character is its own grapheme, must also be exactly what the naming
// rules give, worked through plainly.
#include "host/naming/HandoffFileName.h"
#include "lib/text/Utf.h"
#include "lib/unicode/CharCategory.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace {

// Strict UTF-8 decoding: no overlong forms, no surrogates, nothing above U+10FFFF.
std::optional<std::u32string> decodeStrict(std::string_view text) {
    std::u32string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i++]);
        // 0x80 to 0xBF are continuation bytes, 0xC0 and 0xC1 could start only overlong forms, and
        // 0xF5 upward would lead past U+10FFFF, so none of them may open a character.
        const int extra = lead < 0x80   ? 0
                          : lead < 0xC2 ? -1
                          : lead < 0xE0 ? 1
                          : lead < 0xF0 ? 2
                          : lead < 0xF5 ? 3
                                        : -1;
        // i already stands behind the lead byte, so this compares the bytes left with those the
        // lead calls for; the loop below can then read without checking the end again.
        if (extra < 0 || text.size() - i < static_cast<std::size_t>(extra)) {
            return std::nullopt;
        }
        // The mask keeps the payload bits of the lead: 0x1F, 0x0F or 0x07 for one, two or three
        // more bytes. 0xC3 0xA9 gives 3, then 3 << 6 | 0x29 = 0xE9.
        char32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
        for (int k = 0; k < extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i++]);
            if ((next & 0xC0) != 0x80) {
                return std::nullopt;
            }
            c = (c << 6) | (next & 0x3F);
        }
        // Indexed by the number of extra bytes. E0 80 80 has the right shape but yields 0, below
        // 0x800, and is refused; F4 90 80 80 yields 0x110000 and fails the upper bound.
        constexpr char32_t smallest[] = {0, 0x80, 0x800, 0x10000};
        if (c < smallest[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            return std::nullopt;
        }
        out += c;
    }
    return out;
}

// Judges the finished name on its UTF-8 bytes, apart from isReservedName, which serves the model
// on code points, so a slip in one is not copied into the other. What counts is the part before
// the first dot without trailing spaces: "Aux .txt" is judged as "AUX".
bool isReserved(std::string stem) {
    stem = stem.substr(0, stem.find('.'));
    while (!stem.empty() && stem.back() == ' ') {
        stem.pop_back();
    }
    for (char& c : stem) {
        c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
    }
    if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") {
        return true;
    }
    const std::string device = stem.substr(0, 3);
    // Compared as a string because a superscript digit takes two bytes in UTF-8, while '1' to '9'
    // take one.
    const std::string rest = stem.size() > 3 ? stem.substr(3) : "";
    return (device == "COM" || device == "LPT") &&
           ((rest.size() == 1 && rest[0] >= '1' && rest[0] <= '9') || rest == "\u00B9" ||
            rest == "\u00B2" || rest == "\u00B3");
}

// How the rules treat each character the model knows besides ASCII.
enum class Treatment { Keep, Space, Drop, Hyphen };
struct Known {
    char32_t c;
    Treatment treatment;
};
constexpr Known knownCharacters[] = {
    {0x00A0, Treatment::Space},   // no-break space (Zs)
    {0x3000, Treatment::Space},   // ideographic space (Zs)
    {0x2028, Treatment::Space},   // line separator (Zl)
    {0x200D, Treatment::Drop},    // zero-width joiner (Cf)
    {0x00AD, Treatment::Drop},    // soft hyphen (Cf)
    {0x0085, Treatment::Drop},    // next line (Cc)
    {0x20AC, Treatment::Hyphen},  // euro sign (Sc)
    {0x1F600, Treatment::Hyphen}, // emoji (So)
    {0x00AB, Treatment::Hyphen},  // left guillemet (Pi)
    {0x00B9, Treatment::Keep},    // superscript one (No), a device digit
    {0x00B2, Treatment::Keep},    // superscript two (No)
    {0x00B3, Treatment::Keep},    // superscript three (No)
    {0x00E9, Treatment::Keep},    // precomposed e acute (Ll)
    {0xD55C, Treatment::Keep},    // a Hangul syllable (Lo), three UTF-8 bytes
    {0x0661, Treatment::Keep},    // Arabic-Indic digit one (Nd)
};

// An empty result means the model cannot tell, not that the character is forbidden; expectedName
// then gives up and only the general checks apply.
std::optional<Treatment> treatmentOf(char32_t c) {
    if (c < 0x80) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
            return Treatment::Keep;
        }
        if (c == ' ') {
            return Treatment::Space;
        }
        if (c < 0x20 || c == 0x7F) {
            return Treatment::Drop;
        }
        // Printable ASCII outside this list turns into a hyphen, for example '?' or '%'. A slash
        // does not get this far, since expectedName splits the text there first.
        return std::u32string_view(U"-_.,()[]#+'!&@=~").find(c) != std::u32string_view::npos
                   ? Treatment::Keep
                   : Treatment::Hyphen;
    }
    for (const Known& known : knownCharacters) {
        if (known.c == c) {
            return known.treatment;
        }
    }
    return std::nullopt;
}

// Folds ASCII only: 'e' becomes 'E', while U+00E9 stays as it is.
char32_t folded(char32_t c) {
    return c >= 'a' && c <= 'z' ? c - 32 : c;
}

bool endsWithFolded(const std::u32string& text, std::u32string_view ending) {
    if (text.size() < ending.size()) {
        return false;
    }
    // The size check above keeps text.size() - ending.size() from wrapping around.
    for (std::size_t i = 0; i < ending.size(); ++i) {
        if (folded(text[text.size() - ending.size() + i]) != folded(ending[i])) {
            return false;
        }
    }
    return true;
}

void trimDotsAndSpaces(std::u32string& text) {
    const auto isTrimmed = [](char32_t c) { return c == '.' || c == ' '; };
    while (!text.empty() && isTrimmed(text.back())) {
        text.pop_back();
    }
    std::size_t lead = 0;
    while (lead < text.size() && isTrimmed(text[lead])) {
        ++lead;
    }
    text.erase(0, lead);
}

// Here a superscript digit is a single element, so a COM or LPT device name has exactly four:
// "com1" is reserved, "com0" and "com10" are not.
bool isReservedName(std::u32string stem) {
    stem = stem.substr(0, stem.find('.'));
    while (!stem.empty() && stem.back() == ' ') {
        stem.pop_back();
    }
    for (char32_t& c : stem) {
        c = folded(c);
    }
    for (const std::u32string_view device : {U"CON", U"PRN", U"AUX", U"NUL"}) {
        if (stem == device) {
            return true;
        }
    }
    if (stem.size() != 4 || (stem.substr(0, 3) != U"COM" && stem.substr(0, 3) != U"LPT")) {
        return false;
    }
    return (stem[3] >= '1' && stem[3] <= '9') || stem[3] == 0xB9 || stem[3] == 0xB2 ||
           stem[3] == 0xB3;
}

// The naming rules for text of known characters only; nothing when another character occurs.
std::optional<std::string> expectedName(const std::u32string& suggested, std::uint64_t limit) {
    // Keeps the last non-empty piece between slashes: "a/b/c" gives "c" and "folder/" gives
    // "folder". Without a further slash, end is the text's size and start moves one past it, which
    // ends the loop; "///" leaves last empty.
    std::u32string last;
    for (std::size_t start = 0; start <= suggested.size();) {
        const std::size_t end = std::min(suggested.find('/', start), suggested.size());
        if (end > start) {
            last = suggested.substr(start, end - start);
        }
        start = end + 1;
    }
    std::u32string text;
    for (const char32_t c : last) {
        const auto treatment = treatmentOf(c);
        if (!treatment) {
            return std::nullopt;
        }
        if (*treatment == Treatment::Keep) {
            text += c;
        } else if (*treatment == Treatment::Hyphen) {
            text += '-';
        } else if (*treatment == Treatment::Space && (text.empty() || text.back() != ' ')) {
            // The test looks at the output so far, not at the previous input character, so spaces
            // merge even across a dropped one: space, tab, space gives one space. Hyphens are not
            // merged.
            text += ' ';
        }
    }
    // Only the end is trimmed before the extension is looked for. "song.MIDI." must lose its dot
    // to be recognised, whereas trimming the front as well would turn ".mid" into "mid" and the
    // result into "mid.mid" instead of "clip.mid".
    while (!text.empty() && (text.back() == '.' || text.back() == ' ')) {
        text.pop_back();
    }
    // At most one extension goes, so "song.mid.mid" keeps its first one and ends up unchanged.
    if (endsWithFolded(text, U".midi")) {
        text.resize(text.size() - 5);
    } else if (endsWithFolded(text, U".mid")) {
        text.resize(text.size() - 4);
    }
    trimDotsAndSpaces(text);
    const bool unlimited = limit == std::numeric_limits<std::uint64_t>::max();
    // One UTF-16 unit stays free for the underscore that may be put in front later: with limit 5,
    // "con" fits the budget of 4 and "_con" still fits the limit. Zero is handled apart so that
    // the subtraction cannot wrap.
    const std::uint64_t budget = limit == 0 ? 0 : limit - 1;
    std::size_t bytes = 0;
    std::size_t units = 0;
    std::size_t kept = 0;
    for (const char32_t c : text) {
        bytes += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
        units += c < 0x10000 ? 1 : 2;
        // The byte cap holds even without a limit. Of 41 Hangul syllables at 3 bytes each, 40
        // reach exactly 120 and the next one stops the loop.
        if (bytes > 120 || (!unlimited && units > budget)) {
            break;
        }
        ++kept;
    }
    text.resize(kept);
    // The cut can expose a new space or dot at the end: "abcdefgh xyz" under limit 10 is cut to
    // "abcdefgh " and trimmed to "abcdefgh".
    trimDotsAndSpaces(text);
    if (text.empty()) {
        text = U"clip";
    }
    // Comes after the cut and the trims, because those can leave a reserved name that was not
    // there before.
    if (isReservedName(text)) {
        text.insert(text.begin(), '_');
    }
    return pellarin::encodeUtf8(text) + ".mid";
}

// Aborts instead of using assert, so the checks also work where NDEBUG is defined; the fuzzer
// records the input that led to the abort.
void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    // Bytes 0 to 0xFE give limits 5 to 259. From 5 on, both the fallback "clip" and a device name
    // with its underscore fit, so the limit check below holds without exceptions.
    const std::uint64_t limit =
        data[0] == 0xFF ? std::numeric_limits<std::uint64_t>::max() : 5u + data[0];
    const std::string_view suggested(reinterpret_cast<const char*>(data + 1), size - 1);
    if (!decodeStrict(suggested) || pellarin::utf16Length(suggested) > 200) {
        return 0;
    }

    const std::string name = pellarin::makeHandoffFileName(suggested, limit);
    const auto decoded = decodeStrict(name);
    check(decoded.has_value());
    check(name.size() >= 5 && name.substr(name.size() - 4) == ".mid");
    const std::string stem = name.substr(0, name.size() - 4);
    // 121 is the cap of 120 bytes plus the possible underscore.
    check(!stem.empty() && stem.size() <= 121);
    // The limit counts the UTF-16 units of the stem; ".mid" is not included.
    check(pellarin::utf16Length(stem) <= limit);
    for (const char32_t c : *decoded) {
        check(std::u32string_view(U"\\/:*?\"<>|").find(c) == std::u32string_view::npos);
        const auto category = pellarin::unicode::charType(c);
        check(category != pellarin::unicode::CharCategory::ControlChar &&
              category != pellarin::unicode::CharCategory::FormatChar);
    }
    check(stem.front() != '.' && stem.front() != ' ' && stem.back() != '.' && stem.back() != ' ');
    check(!isReserved(stem));
    // The suggestion was decoded successfully above, so the dereference always has a value.
    if (const auto expected = expectedName(*decodeStrict(suggested), limit)) {
        check(name == *expected);
    }
    return 0;
}
