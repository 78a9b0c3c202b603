#include "lib/json/JsonReader.h"

#include "lib/json/JsonNumber.h"
#include "lib/json/StringByteMarks.h"
#include "lib/text/Hex.h"
#include "lib/text/Utf.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <iterator>

namespace pellarin {
namespace {

constexpr int maxDepth = 64;

class Parser {
public:
    explicit Parser(std::string_view text)
        : data_(text.data()), size_(text.size()), valuesLeft_(jsonValueBudget(text.size())) {}
    // The input's storage may become the storage of its one dominant string.
    explicit Parser(std::string& text)
        : data_(text.data()), size_(text.size()), valuesLeft_(jsonValueBudget(text.size())),
          textLeft_(jsonOwnedTextBudget(text.size())), input_(&text) {}

    std::optional<JsonValue> parseDocument() {
        skipWhitespace();
        JsonValue value;
        if (!parseValue(value, 0)) {
            return std::nullopt;
        }
        skipWhitespace();
        if (pos_ != size_) {
            return fail("text after the value");
        }
        return value;
    }

    const char* message() const { return message_; }

private:
    const char* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
    std::size_t valuesLeft_;
    std::size_t textLeft_ = SIZE_MAX; // bytes of strings that may still be copied out
    const char* message_ = "malformed JSON";
    std::string* input_ = nullptr;

    std::nullopt_t fail(const char* message) {
        message_ = message;
        return std::nullopt;
    }

    bool atEnd() const { return pos_ >= size_; }
    unsigned char peek() const { return static_cast<unsigned char>(data_[pos_]); }

    void skipWhitespace() {
        while (pos_ < size_) {
            const char c = data_[pos_];
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
                return;
            }
            ++pos_;
        }
    }

    bool literal(std::string_view word) {
        if (size_ - pos_ < word.size() ||
            std::memcmp(data_ + pos_, word.data(), word.size()) != 0) {
            return false;
        }
        pos_ += word.size();
        return true;
    }

    bool parseValue(JsonValue& out, int depth) {
        if (depth > maxDepth) {
            message_ = "nested too deeply";
            return false;
        }
        if (valuesLeft_ == 0) {
            message_ = "too many values";
            return false;
        }
        --valuesLeft_;
        if (atEnd()) {
            return false;
        }
        switch (peek()) {
        case '"':
            out.kind = JsonKind::String;
            return parseString(out.text, true);
        case '[':
            return parseArray(out, depth);
        case '{':
            return parseObject(out, depth);
        case 't':
            out = JsonValue(true);
            return literal("true");
        case 'f':
            out = JsonValue(false);
            return literal("false");
        case 'n':
            out = JsonValue();
            return literal("null");
        default:
            return parseNumber(out);
        }
    }

    bool parseArray(JsonValue& out, int depth) {
        ++pos_;
        out = JsonValue::array({});
        skipWhitespace();
        if (!atEnd() && peek() == ']') {
            ++pos_;
            return true;
        }
        for (;;) {
            skipWhitespace();
            out.elements.emplace_back();
            if (!parseValue(out.elements.back(), depth + 1)) {
                return false;
            }
            skipWhitespace();
            if (atEnd()) {
                return false;
            }
            const char c = data_[pos_++];
            if (c == ']') {
                return true;
            }
            if (c != ',') {
                return false;
            }
        }
    }

    // The first members gather on the stack and move into a vector of exactly their number: the
    // usual object costs one allocation and no growth steps.
    bool parseObject(JsonValue& out, int depth) {
        ++pos_;
        out = JsonValue::object({});
        skipWhitespace();
        if (!atEnd() && peek() == '}') {
            ++pos_;
            return true;
        }
        constexpr std::size_t gathered = 8;
        std::array<JsonMember, gathered> first;
        std::size_t count = 0;
        const auto moveGathered = [&](std::size_t room) {
            out.members.reserve(room);
            std::move(first.begin(), first.begin() + static_cast<std::ptrdiff_t>(count),
                      std::back_inserter(out.members));
        };
        for (;;) {
            skipWhitespace();
            if (atEnd() || peek() != '"') {
                return false;
            }
            if (count == gathered) {
                moveGathered(2 * gathered);
            }
            JsonMember& member = count < gathered ? first[count] : out.members.emplace_back();
            ++count;
            if (!parseString(member.key)) {
                return false;
            }
            skipWhitespace();
            if (atEnd() || peek() != ':') {
                return false;
            }
            ++pos_;
            skipWhitespace();
            if (!parseValue(member.value, depth + 1)) {
                return false;
            }
            skipWhitespace();
            if (atEnd()) {
                return false;
            }
            const char c = data_[pos_++];
            if (c == '}') {
                if (count <= gathered) {
                    moveGathered(count);
                }
                return true;
            }
            if (c != ',') {
                return false;
            }
        }
    }

    // Four hexadecimal digits at pos_, or -1.
    long readHex4() {
        if (size_ - pos_ < 4) {
            return -1;
        }
        long value = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            const int digit = pellarin::hexDigitValue(data_[pos_ + i]);
            if (digit < 0) {
                return -1;
            }
            value = value * 16 + digit;
        }
        pos_ += 4;
        return value;
    }

    bool parseEscape(char*& out) {
        if (atEnd()) {
            return false;
        }
        const char c = data_[pos_++];
        switch (c) {
        case '"':
            *out++ = '"';
            return true;
        case '\\':
            *out++ = '\\';
            return true;
        case '/':
            *out++ = '/';
            return true;
        case 'b':
            *out++ = '\b';
            return true;
        case 'f':
            *out++ = '\f';
            return true;
        case 'n':
            *out++ = '\n';
            return true;
        case 'r':
            *out++ = '\r';
            return true;
        case 't':
            *out++ = '\t';
            return true;
        case 'u':
            break;
        default:
            return false;
        }
        const long v = readHex4();
        if (v < 0) {
            return false;
        }
        if (v >= 0xDC00 && v <= 0xDFFF) {
            message_ = "unpaired surrogate";
            return false;
        }
        if (v < 0xD800 || v > 0xDBFF) {
            putUtf8(out, static_cast<char32_t>(v));
            return true;
        }
        if (size_ - pos_ < 2 || data_[pos_] != '\\' || data_[pos_ + 1] != 'u') {
            message_ = "unpaired surrogate";
            return false;
        }
        pos_ += 2;
        const long w = readHex4();
        if (w < 0xDC00 || w > 0xDFFF) {
            message_ = "unpaired surrogate";
            return false;
        }
        putUtf8(out, static_cast<char32_t>(0x10000 + (v - 0xD800) * 0x400 + (w - 0xDC00)));
        return true;
    }

    static void putUtf8(char*& out, char32_t c) {
        std::string encoded;
        appendUtf8(encoded, c); // at most four bytes: no allocation
        std::memcpy(out, encoded.data(), encoded.size());
        out += encoded.size();
    }

    bool parseUtf8Sequence(char*& out) {
        const unsigned char lead = peek();
        int length = 0;
        unsigned long minimum = 0;
        unsigned long c = 0;
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2, minimum = 0x80, c = lead & 0x1F;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3, minimum = 0x800, c = lead & 0x0F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4, minimum = 0x10000, c = lead & 0x07;
        } else {
            message_ = "invalid UTF-8";
            return false;
        }
        if (size_ - pos_ < static_cast<std::size_t>(length)) {
            message_ = "invalid UTF-8";
            return false;
        }
        for (std::size_t i = 1; i < static_cast<std::size_t>(length); ++i) {
            const auto next = static_cast<unsigned char>(data_[pos_ + i]);
            if ((next & 0xC0) != 0x80) {
                message_ = "invalid UTF-8";
                return false;
            }
            c = (c << 6) | (next & 0x3F);
        }
        if (c < minimum || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
            message_ = "invalid UTF-8";
            return false;
        }
        std::memmove(out, data_ + pos_, static_cast<std::size_t>(length));
        out += length;
        pos_ += static_cast<std::size_t>(length);
        return true;
    }

    std::uint64_t wordAt(std::size_t at) const {
        std::uint64_t word;
        std::memcpy(&word, data_ + at, 8);
        return word;
    }

    // Moves pos_ to the first byte that is a quote, a backslash, below 0x20 or above 0x7F. Sixteen
    // bytes are judged per step: requests carry megabytes of Base64 in one string.
    void skipPlainRun() {
        while (size_ - pos_ >= 16) {
            const std::uint64_t first = escapeOrHighMarks(wordAt(pos_));
            const std::uint64_t second = escapeOrHighMarks(wordAt(pos_ + 8));
            if ((first | second) != 0) {
                pos_ += first != 0 ? static_cast<std::size_t>(firstMarkedByte(first))
                                   : 8 + static_cast<std::size_t>(firstMarkedByte(second));
                return;
            }
            pos_ += 16;
        }
        while (size_ - pos_ >= 8) {
            const std::uint64_t marks = escapeOrHighMarks(wordAt(pos_));
            if (marks != 0) {
                pos_ += static_cast<std::size_t>(firstMarkedByte(marks));
                return;
            }
            pos_ += 8;
        }
        while (pos_ < size_) {
            const unsigned char c = peek();
            if (needsEscape(c) || c >= 0x80) {
                return;
            }
            ++pos_;
        }
    }

    // A string value of at least half the input takes over the input's buffer: its bytes move to
    // the front, the rest stays where the parser still reads it.
    bool takesInput(std::size_t length) const {
        constexpr std::size_t minimumBytes = 4096; // far past the short-string buffer, so it moves
        return input_ != nullptr && length >= minimumBytes && length >= size_ - length;
    }

    bool copiesText(std::size_t length) {
        if (length > textLeft_) {
            message_ = "too much text";
            return false;
        }
        textLeft_ -= length;
        return true;
    }

    std::string takeInput() {
        std::string taken = std::move(*input_); // a heap buffer moves with its pointer: data_ holds
        input_ = nullptr;
        return taken;
    }

    // The position of the quote that ends the string whose text begins at start (or the input's
    // end): the first quote after an even run of backslashes, as each backslash takes the next
    // byte.
    std::size_t rawStringEnd(std::size_t start) const {
        std::size_t at = pos_;
        for (;;) {
            const void* quote = std::memchr(data_ + at, '"', size_ - at);
            if (quote == nullptr) {
                return size_;
            }
            const auto end = static_cast<std::size_t>(static_cast<const char*>(quote) - data_);
            std::size_t backslashes = 0;
            while (end - backslashes > start && data_[end - backslashes - 1] == '\\') {
                ++backslashes;
            }
            if (backslashes % 2 == 0) {
                return end;
            }
            at = end + 1;
        }
    }

    bool parseString(std::string& out, bool isValue = false) {
        ++pos_;
        const std::size_t start = pos_;
        skipPlainRun();
        if (!atEnd() && peek() == '"') {
            const std::size_t length = pos_ - start;
            ++pos_;
            if (isValue && takesInput(length)) {
                out = takeInput();
                std::memmove(out.data(), out.data() + start, length);
                out.resize(length); // writes one NUL at length, which lies before the closing quote
                return true;
            }
            if (!copiesText(length)) {
                return false;
            }
            out.assign(data_ + start, length);
            return true;
        }
        // An escape, a control or a non-ASCII byte: the raw text up to the closing quote bounds the
        // decoded text, so its room is made once. Decoding never writes past what it has read, so
        // a string that takes over the input is decoded over it, front first.
        const std::size_t bound = rawStringEnd(start) - start;
        if (isValue && takesInput(bound)) {
            out = takeInput();
        } else if (copiesText(bound)) {
            out.resize(bound);
        } else {
            return false;
        }
        char* const begin = out.data();
        char* written = begin;
        std::size_t run = start;
        for (;;) {
            // Plain runs are copied whole; only quotes, escapes, controls and non-ASCII stop.
            std::memmove(written, data_ + run, pos_ - run);
            written += pos_ - run;
            if (atEnd()) {
                return false;
            }
            const unsigned char c = peek();
            if (c == '"') {
                ++pos_;
                out.resize(static_cast<std::size_t>(written - begin));
                return true;
            }
            if (c < 0x20) {
                message_ = "control character in a string";
                return false;
            }
            if (c == '\\') {
                ++pos_;
                if (!parseEscape(written)) {
                    return false;
                }
            } else if (!parseUtf8Sequence(written)) {
                return false;
            }
            run = pos_;
            skipPlainRun();
        }
    }

    bool digitAt(std::size_t i) const { return i < size_ && data_[i] >= '0' && data_[i] <= '9'; }

    bool parseNumber(JsonValue& out) {
        const std::size_t start = pos_;
        if (!atEnd() && data_[pos_] == '-') {
            ++pos_;
        }
        if (!digitAt(pos_)) {
            return false;
        }
        if (data_[pos_] == '0') {
            ++pos_;
        } else {
            while (digitAt(pos_)) {
                ++pos_;
            }
        }
        if (!atEnd() && data_[pos_] == '.') {
            ++pos_;
            if (!digitAt(pos_)) {
                return false;
            }
            while (digitAt(pos_)) {
                ++pos_;
            }
        }
        if (!atEnd() && (data_[pos_] == 'e' || data_[pos_] == 'E')) {
            ++pos_;
            if (!atEnd() && (data_[pos_] == '+' || data_[pos_] == '-')) {
                ++pos_;
            }
            if (!digitAt(pos_)) {
                return false;
            }
            while (digitAt(pos_)) {
                ++pos_;
            }
        }
        out = JsonValue(jsonNumberValue({data_ + start, pos_ - start}));
        return true;
    }
};

} // namespace

std::optional<JsonValue> parseJson(std::string_view text, std::string* error) {
    Parser parser(text);
    auto value = parser.parseDocument();
    if (!value && error != nullptr) {
        *error = parser.message();
    }
    return value;
}

std::optional<JsonValue> parseOwnedJson(std::string text) {
    Parser parser(text);
    return parser.parseDocument();
}

} // namespace pellarin
