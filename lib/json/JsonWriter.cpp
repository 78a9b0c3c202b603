#include "lib/json/JsonWriter.h"

#include "lib/json/StringByteMarks.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <span>
#include <vector>

namespace pellarin {
namespace {

constexpr double maxExactInteger = 9007199254740991.0; // 2^53 - 1

// The index of the first byte at or after from that needs an escape, or the text's size; eight
// bytes a step, so a long identifier or path costs a few steps.
std::size_t nextEscape(std::string_view text, std::size_t from) {
    while (text.size() - from >= 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + from, 8);
        const std::uint64_t marks = escapeMarks(word);
        if (marks != 0) {
            return from + static_cast<std::size_t>(firstMarkedByte(marks));
        }
        from += 8;
    }
    while (from < text.size() && !needsEscape(static_cast<unsigned char>(text[from]))) {
        ++from;
    }
    return from;
}

void writeEscape(std::string& out, unsigned char byte) {
    switch (byte) {
    case 0x08:
        out += "\\b";
        return;
    case 0x09:
        out += "\\t";
        return;
    case 0x0A:
        out += "\\n";
        return;
    case 0x0C:
        out += "\\f";
        return;
    case 0x0D:
        out += "\\r";
        return;
    case 0x22:
        out += "\\\"";
        return;
    case 0x5C:
        out += "\\\\";
        return;
    default:
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\u%04x", byte);
        out += escape;
    }
}

// Runs that need no escape are appended whole: answers carry long identifiers and paths.
void writeString(std::string& out, std::string_view text) {
    out += '"';
    std::size_t run = 0;
    for (std::size_t at = nextEscape(text, 0); at < text.size(); at = nextEscape(text, run)) {
        out.append(text.data() + run, at - run);
        writeEscape(out, static_cast<unsigned char>(text[at]));
        run = at + 1;
    }
    out.append(text.data() + run, text.size() - run);
    out += '"';
}

// Lays out the shortest round-trip digits d1..dn with value d1..dn x 10^e.
void layOutDigits(std::string& out, std::string_view digits, int e) {
    const int n = static_cast<int>(digits.size());
    const bool fixed = n == 1 ? (e >= -3 && e <= 4) : (e >= -(n + 3) && e <= 5);
    if (!fixed) {
        out += digits[0];
        if (n > 1) {
            out += '.';
            out += digits.substr(1);
        }
        const int exponent = e + n - 1;
        char tail[8];
        std::snprintf(tail, sizeof tail, "e%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
        out += tail;
        return;
    }
    if (e >= 0) {
        out += digits;
        out.append(static_cast<std::size_t>(e), '0');
        return;
    }
    const int point = n + e;
    if (point > 0) {
        out += digits.substr(0, static_cast<std::size_t>(point));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(point));
        return;
    }
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
}

void writeNumber(std::string& out, double x) {
    if (!std::isfinite(x)) {
        out += "null";
        return;
    }
    if (x == std::floor(x) && std::fabs(x) <= maxExactInteger) {
        char digits[24];
        const auto end = std::to_chars(digits, digits + sizeof digits, static_cast<long long>(x));
        out.append(digits, end.ptr); // -0 becomes 0
        return;
    }
    // Shortest round-trip digits in scientific form: d[.ddd]e[+-]x.
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, std::fabs(x), std::chars_format::scientific);
    const std::string_view scientific(buffer, static_cast<std::size_t>(result.ptr - buffer));
    const auto ePos = scientific.find('e');
    std::string digits(scientific.substr(0, ePos));
    digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
    int exponent = 0;
    const auto exponentText = scientific.substr(ePos + 1);
    const char* first = exponentText.data() + (exponentText[0] == '+' ? 1 : 0);
    std::from_chars(first, exponentText.data() + exponentText.size(), exponent);
    if (x < 0) {
        out += '-';
    }
    layOutDigits(out, digits, exponent - static_cast<int>(digits.size()) + 1);
}

void writeValue(std::string& out, const JsonValue& value);

void writeMembers(std::string& out, std::span<const JsonMember*> sorted) {
    out += '{';
    bool first = true;
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        if (i + 1 < sorted.size() && sorted[i + 1]->key == sorted[i]->key) {
            continue; // only the last-added member of a key is written
        }
        if (!first) {
            out += ',';
        }
        first = false;
        writeString(out, sorted[i]->key);
        out += ':';
        writeValue(out, sorted[i]->value);
    }
    out += '}';
}

// Members in byte order of their keys, equal keys in the order added (members lie in that order,
// so their addresses break ties). Objects of our own answers and records are small: their order
// is found on the stack, without a heap buffer.
void writeObject(std::string& out, const JsonValue& value) {
    constexpr std::size_t smallObject = 16;
    const std::size_t count = value.members.size();
    std::array<const JsonMember*, smallObject> small;
    std::vector<const JsonMember*> large(count > smallObject ? count : 0);
    const std::span<const JsonMember*> sorted =
        count <= smallObject ? std::span(small.data(), count) : std::span(large);
    for (std::size_t i = 0; i < count; ++i) {
        sorted[i] = &value.members[i];
    }
    // std::string compares as unsigned bytes (char_traits<char>::compare uses memcmp-like order).
    std::sort(sorted.begin(), sorted.end(), [](const JsonMember* a, const JsonMember* b) {
        const int order = a->key.compare(b->key);
        return order != 0 ? order < 0 : a < b;
    });
    writeMembers(out, sorted);
}

void writeValue(std::string& out, const JsonValue& value) {
    switch (value.kind) {
    case JsonKind::Null:
        out += "null";
        return;
    case JsonKind::Bool:
        out += value.boolean ? "true" : "false";
        return;
    case JsonKind::Number:
        writeNumber(out, value.number);
        return;
    case JsonKind::String:
        writeString(out, value.text);
        return;
    case JsonKind::Array:
        out += '[';
        for (std::size_t i = 0; i < value.elements.size(); ++i) {
            if (i > 0) {
                out += ',';
            }
            writeValue(out, value.elements[i]);
        }
        out += ']';
        return;
    case JsonKind::Object:
        writeObject(out, value);
        return;
    }
}

} // namespace

std::string serializeJson(const JsonValue& value) {
    constexpr std::size_t shortText = 256; // an answer fits: no growth steps for the usual text
    std::string out;
    out.reserve(shortText);
    writeValue(out, value);
    return out;
}

} // namespace pellarin
