// Fuzzes makeHandoffFileName: the first byte picks the limit (0xFF: none, otherwise 5 + byte), the
// rest is the suggested name; inputs that request decoding would refuse are skipped.
#include "host/naming/HandoffFileName.h"
#include "lib/text/Utf.h"
#include "lib/unicode/CharCategory.h"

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
        const int extra = lead < 0x80   ? 0
                          : lead < 0xC2 ? -1
                          : lead < 0xE0 ? 1
                          : lead < 0xF0 ? 2
                          : lead < 0xF5 ? 3
                                        : -1;
        if (extra < 0 || text.size() - i < static_cast<std::size_t>(extra)) {
            return std::nullopt;
        }
        char32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
        for (int k = 0; k < extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i++]);
            if ((next & 0xC0) != 0x80) {
                return std::nullopt;
            }
            c = (c << 6) | (next & 0x3F);
        }
        constexpr char32_t smallest[] = {0, 0x80, 0x800, 0x10000};
        if (c < smallest[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
            return std::nullopt;
        }
        out += c;
    }
    return out;
}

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
    const std::string rest = stem.size() > 3 ? stem.substr(3) : "";
    return (device == "COM" || device == "LPT") &&
           ((rest.size() == 1 && rest[0] >= '1' && rest[0] <= '9') || rest == "\u00B9" ||
            rest == "\u00B2" || rest == "\u00B3");
}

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
    check(!stem.empty() && stem.size() <= 121);
    check(pellarin::utf16Length(stem) <= limit);
    for (const char32_t c : *decoded) {
        check(std::u32string_view(U"\\/:*?\"<>|").find(c) == std::u32string_view::npos);
        const auto category = pellarin::unicode::charType(c);
        check(category != pellarin::unicode::CharCategory::ControlChar &&
              category != pellarin::unicode::CharCategory::FormatChar);
    }
    check(stem.front() != '.' && stem.front() != ' ' && stem.back() != '.' && stem.back() != ' ');
    check(!isReserved(stem));
    return 0;
}
