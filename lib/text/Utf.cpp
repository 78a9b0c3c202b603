#include "lib/text/Utf.h"

namespace pellarin {

std::u32string decodeUtf8(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i++]);
        if (lead < 0x80) {
            out += char32_t{lead};
            continue;
        }
        const int extra = lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
        char32_t c = lead & (extra == 1 ? 0x1F : extra == 2 ? 0x0F : 0x07);
        for (int k = 0; k < extra && i < text.size(); ++k) {
            c = (c << 6) | (static_cast<unsigned char>(text[i++]) & 0x3F);
        }
        out += c;
    }
    return out;
}

std::string encodeUtf8(std::u32string_view codePoints) {
    std::string out;
    out.reserve(codePoints.size());
    for (const char32_t c : codePoints) {
        appendUtf8(out, c);
    }
    return out;
}

std::u32string codePointsFromUtf16(std::u16string_view units) {
    std::u32string out;
    out.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t unit = units[i];
        const bool high = unit >= 0xD800 && unit <= 0xDBFF;
        if (high && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            out +=
                static_cast<char32_t>(0x10000 + (unit - 0xD800) * 0x400 + (units[i + 1] - 0xDC00));
            ++i;
        } else {
            out += char32_t{unit};
        }
    }
    return out;
}

std::u16string utf16FromCodePoints(std::u32string_view codePoints) {
    std::u16string out;
    out.reserve(codePoints.size());
    for (const char32_t c : codePoints) {
        if (c > 0xFFFF) {
            out += static_cast<char16_t>(0xD7C0 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 | (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

std::uint64_t utf16Length(std::string_view text) {
    std::uint64_t length = 0;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80 || byte > 0xBF) {
            ++length;
        }
        if (byte >= 0xF0) {
            ++length;
        }
    }
    return length;
}

} // namespace pellarin
