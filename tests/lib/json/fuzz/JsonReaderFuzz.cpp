// The reader against simdjson, an independent strict parser: the same verdict for every input and
// the same values when both accept, apart from the differences by design tabled below. The writer
// is judged the same way: simdjson must read its text back as the canonical form of the value.
#include "lib/json/JsonReader.h"
#include "lib/json/JsonWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <simdjson.h>
#include <string>
#include <string_view>

namespace {

using pellarin::JsonKind;
using pellarin::JsonValue;
namespace dom = simdjson::dom;

// Where the two parsers differ by design, and how each such input is judged instead:
//
// | Input                       | Reader            | simdjson     | Judged by                  |
// |-----------------------------|-------------------|--------------|----------------------------|
// | nested deeper than 64       | nested too deeply | accepts      | simdjson's depth           |
// | over jsonValueBudget        | too many values   | accepts      | simdjson's count of values |
// | number beyond a double      | an infinity       | NUMBER_ERROR | the tree holds an infinity |
// | integer beyond 64 bits      | nearest double    | NUMBER_ERROR | the tree holds |x| >= 2^63 |
// | -0 without a fraction       | negative zero     | integer 0    | compared by value          |
// | the writer's 1e21 as digits | (its own text)    | NUMBER_ERROR | strtod of each number      |
//
// The depth and the value budget are our own limits (they bound the stack and the memory of one
// frame); simdjson refuses numbers it cannot keep exactly, where the reader rounds every number to
// a double, and gives -0 as an integer. The last row is the writer's text read back.
constexpr int maxDepth = 64;

struct Shape {
    int depth = 0;
    std::size_t values = 0;
};

void measure(dom::element element, int depth, Shape& shape) {
    shape.depth = std::max(shape.depth, depth);
    ++shape.values;
    if (element.is_array()) {
        for (const dom::element child : dom::array(element)) {
            measure(child, depth + 1, shape);
        }
    } else if (element.is_object()) {
        for (const dom::key_value_pair member : dom::object(element)) {
            measure(member.value, depth + 1, shape);
        }
    }
}

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

bool sameNumber(double ours, dom::element theirs) {
    if (theirs.is_int64()) {
        return ours == static_cast<double>(std::int64_t(theirs));
    }
    if (theirs.is_uint64()) {
        return ours == static_cast<double>(std::uint64_t(theirs));
    }
    const double value = double(theirs);
    return ours == value && std::signbit(ours) == std::signbit(value);
}

bool same(const JsonValue& ours, dom::element theirs) {
    switch (ours.kind) {
    case JsonKind::Null:
        return theirs.is_null();
    case JsonKind::Bool:
        return theirs.is_bool() && bool(theirs) == ours.boolean;
    case JsonKind::Number:
        return theirs.is_number() && sameNumber(ours.number, theirs);
    case JsonKind::String:
        return theirs.is_string() && std::string_view(theirs) == ours.text;
    case JsonKind::Array: {
        if (!theirs.is_array()) {
            return false;
        }
        std::size_t i = 0;
        for (const dom::element child : dom::array(theirs)) {
            if (i >= ours.elements.size() || !same(ours.elements[i++], child)) {
                return false;
            }
        }
        return i == ours.elements.size();
    }
    case JsonKind::Object: {
        if (!theirs.is_object()) {
            return false;
        }
        std::size_t i = 0;
        for (const dom::key_value_pair member : dom::object(theirs)) {
            if (i >= ours.members.size() || ours.members[i].key != member.key ||
                !same(ours.members[i++].value, member.value)) {
                return false;
            }
        }
        return i == ours.members.size();
    }
    }
    return false;
}

template <typename Test> bool anyNumber(const JsonValue& value, Test test) {
    if (value.kind == JsonKind::Number) {
        return test(value.number);
    }
    const auto inElements = std::any_of(value.elements.begin(), value.elements.end(),
                                        [&](const JsonValue& e) { return anyNumber(e, test); });
    return inElements || std::any_of(value.members.begin(), value.members.end(),
                                     [&](const auto& m) { return anyNumber(m.value, test); });
}

// What the writer must produce: the last member of each key, keys in byte order, no -0, and
// null in place of an infinity.
JsonValue canonical(const JsonValue& value) {
    switch (value.kind) {
    case JsonKind::Number:
        return std::isfinite(value.number) ? JsonValue(value.number + 0.0) : JsonValue();
    case JsonKind::Array: {
        JsonValue out = JsonValue::array({});
        for (const JsonValue& element : value.elements) {
            out.elements.push_back(canonical(element));
        }
        return out;
    }
    case JsonKind::Object: {
        JsonValue out = JsonValue::object({});
        for (auto member = value.members.rbegin(); member != value.members.rend(); ++member) {
            const bool seen = std::any_of(out.members.begin(), out.members.end(),
                                          [&](const auto& m) { return m.key == member->key; });
            if (!seen) {
                out.members.push_back({member->key, canonical(member->value)});
            }
        }
        std::sort(out.members.begin(), out.members.end(),
                  [](const auto& a, const auto& b) { return a.key < b.key; });
        return out;
    }
    default:
        return value;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string error;
    const auto ours = pellarin::parseJson(text, &error);
    check(ours.has_value() || !error.empty());

    dom::parser parser;
    dom::element theirs;
    const simdjson::padded_string padded(text);
    const auto theirError = parser.parse(padded).get(theirs);
    if (theirError == simdjson::SUCCESS) {
        Shape shape;
        measure(theirs, 0, shape);
        // Either limit may be met first in document order when both are exceeded.
        const bool tooDeep = shape.depth > maxDepth;
        const bool tooMany = shape.values > pellarin::jsonValueBudget(size);
        if (tooDeep || tooMany) {
            check(!ours && ((tooDeep && error == "nested too deeply") ||
                            (tooMany && error == "too many values")));
        } else {
            check(ours && same(*ours, theirs));
        }
    } else if (theirError == simdjson::NUMBER_ERROR) {
        check(!ours || anyNumber(*ours, [](double x) {
            return !std::isfinite(x) || std::fabs(x) >= 9223372036854775808.0;
        }));
    } else {
        check(!ours);
    }
    if (!ours) {
        return 0;
    }

    // simdjson refuses the integral form the writer gives numbers up to 1e21 beyond 64 bits; each
    // number's text is checked by strtod, the document by simdjson wherever it can read it.
    check(!anyNumber(*ours, [](double x) {
        const std::string number = pellarin::serializeJson(JsonValue(x));
        return std::isfinite(x) && std::strtod(number.c_str(), nullptr) != x;
    }));
    const std::string written = pellarin::serializeJson(*ours);
    dom::element reread;
    const auto rereadError = parser.parse(simdjson::padded_string(written)).get(reread);
    check(rereadError == simdjson::SUCCESS || rereadError == simdjson::NUMBER_ERROR);
    check(rereadError != simdjson::SUCCESS || same(canonical(*ours), reread));
    const auto again = pellarin::parseJson(written);
    check(again && pellarin::serializeJson(*again) == written);
    return 0;
}
