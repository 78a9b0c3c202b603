#include "setup/doctor/ChromiumJson.h"

#include "lib/json/JsonNumber.h"
#include "lib/text/Hex.h"
#include "lib/text/Utf.h"

#include <cmath>
#include <string>

namespace setup::doctor {
namespace {

using pellarin::JsonKind;
using pellarin::JsonMember;
using pellarin::JsonValue;

constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

class Parser {
public:
    Parser(std::string_view text, ChromiumJsonOptions options) : text_(text), options_(options) {}

    std::optional<JsonValue> document() {
        if (text_.starts_with(byteOrderMark)) {
            at_ = byteOrderMark.size();
        }
        std::optional<JsonValue> value = parseValue(0);
        if (!value || !skipSpace() || at_ != text_.size()) {
            return std::nullopt;
        }
        return value;
    }

private:
    bool atEnd() const { return at_ >= text_.size(); }
    char peek() const { return atEnd() ? '\0' : text_[at_]; }

    // False for a comment that is refused or never ends.
    bool skipSpace() {
        while (!atEnd()) {
            const char c = text_[at_];
            if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
                ++at_;
            } else if (c == '/') {
                if (!options_.comments || !skipComment()) {
                    return false;
                }
            } else {
                break;
            }
        }
        return true;
    }

    bool skipComment() {
        const std::string_view rest = text_.substr(at_);
        if (rest.starts_with("//")) {
            const std::size_t end = text_.find_first_of("\r\n", at_);
            at_ = end == std::string_view::npos ? text_.size() : end;
            return true;
        }
        if (rest.starts_with("/*")) {
            const std::size_t end = text_.find("*/", at_ + 2);
            if (end == std::string_view::npos) {
                return false;
            }
            at_ = end + 2;
            return true;
        }
        return false;
    }

    std::optional<JsonValue> parseValue(std::size_t depth) {
        if (!skipSpace() || atEnd()) {
            return std::nullopt;
        }
        switch (peek()) {
        case '{':
            return parseContainer(depth + 1, '}');
        case '[':
            return parseContainer(depth + 1, ']');
        case '"': {
            std::optional<std::string> text = parseString();
            if (!text) {
                return std::nullopt;
            }
            return JsonValue(std::move(*text));
        }
        default:
            return parseLiteral();
        }
    }

    std::optional<JsonValue> parseContainer(std::size_t depth, char close) {
        if (depth >= chromiumJsonMaxDepth) {
            return std::nullopt;
        }
        ++at_;
        JsonValue container = close == '}' ? JsonValue::object({}) : JsonValue::array({});
        if (!skipSpace()) {
            return std::nullopt;
        }
        if (peek() == close) {
            ++at_;
            return container;
        }
        while (true) {
            if (!parseItem(container, depth) || !skipSpace()) {
                return std::nullopt;
            }
            if (peek() == close) {
                ++at_;
                return container;
            }
            if (peek() != ',') {
                return std::nullopt;
            }
            ++at_;
            if (!skipSpace()) {
                return std::nullopt;
            }
            if (peek() == close) {
                if (!options_.trailingCommas) {
                    return std::nullopt;
                }
                ++at_;
                return container;
            }
        }
    }

    bool parseItem(JsonValue& container, std::size_t depth) {
        if (container.kind == JsonKind::Array) {
            std::optional<JsonValue> element = parseValue(depth);
            if (element) {
                container.elements.push_back(std::move(*element));
            }
            return element.has_value();
        }
        if (!skipSpace() || peek() != '"') {
            return false;
        }
        std::optional<std::string> key = parseString();
        if (!key || !skipSpace() || peek() != ':') {
            return false;
        }
        ++at_;
        std::optional<JsonValue> value = parseValue(depth);
        if (value) {
            container.members.push_back(JsonMember{std::move(*key), std::move(*value)});
        }
        return value.has_value();
    }

    std::optional<JsonValue> parseLiteral() {
        for (const auto& [word, value] :
             {std::pair{"true", JsonValue(true)}, std::pair{"false", JsonValue(false)},
              std::pair{"null", JsonValue()}}) {
            if (text_.substr(at_).starts_with(word)) {
                at_ += std::string_view(word).size();
                return value;
            }
        }
        return parseNumber();
    }

    std::optional<JsonValue> parseNumber() {
        const std::size_t start = at_;
        if (peek() == '-') {
            ++at_;
        }
        if (peek() == '0') {
            ++at_;
        } else if (!skipDigits()) {
            return std::nullopt;
        }
        if (peek() == '.') {
            ++at_;
            if (!skipDigits()) {
                return std::nullopt;
            }
        }
        if (peek() == 'e' || peek() == 'E') {
            ++at_;
            if (peek() == '+' || peek() == '-') {
                ++at_;
            }
            if (!skipDigits()) {
                return std::nullopt;
            }
        }
        // Chromium refuses a number no double holds (JSON_UNREPRESENTABLE_NUMBER).
        const double value = pellarin::jsonNumberValue(text_.substr(start, at_ - start));
        if (!std::isfinite(value)) {
            return std::nullopt;
        }
        return JsonValue(value);
    }

    bool skipDigits() {
        const std::size_t start = at_;
        while (isDigit(peek())) {
            ++at_;
        }
        return at_ > start;
    }

    std::optional<int> hexDigits(std::size_t count) {
        if (text_.size() - at_ < count) {
            return std::nullopt;
        }
        int value = 0;
        for (std::size_t i = 0; i < count; ++i) {
            const int digit = pellarin::hexDigitValue(text_[at_ + i]);
            if (digit < 0) {
                return std::nullopt;
            }
            value = value * 16 + digit;
        }
        at_ += count;
        return value;
    }

    std::optional<std::string> parseString() {
        ++at_;
        std::string out;
        while (!atEnd()) {
            const unsigned char c = static_cast<unsigned char>(text_[at_]);
            if (c == '"') {
                ++at_;
                return out;
            }
            if (c == '\\') {
                ++at_;
                if (!parseEscape(out)) {
                    return std::nullopt;
                }
            } else if (c < 0x20) {
                if (!options_.newlinesInStrings || (c != '\n' && c != '\r')) {
                    return std::nullopt;
                }
                out += static_cast<char>(c);
                ++at_;
            } else if (c < 0x80) {
                out += static_cast<char>(c);
                ++at_;
            } else if (!copyUtf8Sequence(out)) {
                return std::nullopt;
            }
        }
        return std::nullopt;
    }

    bool parseEscape(std::string& out) {
        if (atEnd()) {
            return false;
        }
        const char c = text_[at_++];
        switch (c) {
        case '"':
        case '\\':
        case '/':
            out += c;
            return true;
        case 'b':
            out += '\b';
            return true;
        case 'f':
            out += '\f';
            return true;
        case 'n':
            out += '\n';
            return true;
        case 'r':
            out += '\r';
            return true;
        case 't':
            out += '\t';
            return true;
        case 'x': {
            const std::optional<int> value = options_.xEscapes ? hexDigits(2) : std::nullopt;
            if (value) {
                pellarin::appendUtf8(out, static_cast<char32_t>(*value));
            }
            return value.has_value();
        }
        case 'u':
            return parseUnicodeEscape(out);
        default:
            return false;
        }
    }

    bool parseUnicodeEscape(std::string& out) {
        const std::optional<int> unit = hexDigits(4);
        if (!unit) {
            return false;
        }
        if (*unit >= 0xDC00 && *unit <= 0xDFFF) {
            return false;
        }
        if (*unit < 0xD800 || *unit > 0xDBFF) {
            pellarin::appendUtf8(out, static_cast<char32_t>(*unit));
            return true;
        }
        if (!text_.substr(at_).starts_with("\\u")) {
            return false;
        }
        at_ += 2;
        const std::optional<int> low = hexDigits(4);
        if (!low || *low < 0xDC00 || *low > 0xDFFF) {
            return false;
        }
        pellarin::appendUtf8(
            out, static_cast<char32_t>(0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00)));
        return true;
    }

    // One well-formed UTF-8 sequence of two to four bytes: no overlong form, no surrogate,
    // nothing above U+10FFFF.
    bool copyUtf8Sequence(std::string& out) {
        const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text_[at_ + i]); };
        const unsigned char lead = byte(0);
        const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
        if (length == 0 || lead > 0xF4 || text_.size() - at_ < length) {
            return false;
        }
        char32_t point = lead & (0x7F >> length);
        for (std::size_t i = 1; i < length; ++i) {
            if ((byte(i) & 0xC0) != 0x80) {
                return false;
            }
            point = (point << 6) | (byte(i) & 0x3F);
        }
        constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        if (point < smallest[length] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) {
            return false;
        }
        out.append(text_.substr(at_, length));
        at_ += length;
        return true;
    }

    std::string_view text_;
    ChromiumJsonOptions options_;
    std::size_t at_ = 0;
};

} // namespace

std::optional<JsonValue> readChromiumJson(std::string_view text, ChromiumJsonOptions options) {
    return Parser(text, options).document();
}

} // namespace setup::doctor
