#include "lib/json/JsonWriter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace pellarin {
namespace {

constexpr double maxExactInteger = 9007199254740991.0; // 2^53 - 1

void writeString(std::string& out, std::string_view text) {
    out += '"';
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (byte) {
        case 0x08:
            out += "\\b";
            break;
        case 0x09:
            out += "\\t";
            break;
        case 0x0A:
            out += "\\n";
            break;
        case 0x0C:
            out += "\\f";
            break;
        case 0x0D:
            out += "\\r";
            break;
        case 0x22:
            out += "\\\"";
            break;
        case 0x5C:
            out += "\\\\";
            break;
        default:
            if (byte < 0x20) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", byte);
                out += escape;
            } else {
                out += c;
            }
        }
    }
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
        out += std::to_string(static_cast<long long>(x)); // -0 becomes 0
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

void writeObject(std::string& out, const JsonValue& value) {
    std::vector<const JsonMember*> sorted;
    sorted.reserve(value.members.size());
    for (const auto& member : value.members) {
        sorted.push_back(&member);
    }
    // std::string compares as unsigned bytes (char_traits<char>::compare uses memcmp-like order).
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const JsonMember* a, const JsonMember* b) { return a->key < b->key; });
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
    std::string out;
    writeValue(out, value);
    return out;
}

} // namespace pellarin
