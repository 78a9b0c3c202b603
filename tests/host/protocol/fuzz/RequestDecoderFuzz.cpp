// Two ways in, chosen by the first byte. A leading 0x00 makes the rest a recipe: a request of one
// kind built from valid parts (each drawn from its range, its boundaries included), decoy members
// before the real ones and other kinds' members with bad values; then at most one part is taken
// just outside its range. Valid parts must decode to exactly those parts; one broken part must
// give exactly the code and text of its rule. Any other input is a JSON document: decoding
// either succeeds or refuses with one of three codes, and the ERROR answer can always be built.
#include "host/protocol/Answer.h"
#include "host/protocol/ProtocolFailure.h"
#include "host/protocol/RequestDecoder.h"
#include "lib/json/JsonReader.h"
#include "lib/text/Utf.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

namespace {

using pellarin::ErrorCode;
using pellarin::JsonValue;

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

class Recipe {
public:
    Recipe(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    unsigned next() { return at_ < size_ ? data_[at_++] : 0; }
    std::size_t below(std::size_t n) { return n == 0 ? 0 : (next() * 256 + next()) % n; }
    std::size_t between(std::size_t low, std::size_t high) { return low + below(high - low + 1); }

    std::string drawn(std::string_view alphabet, std::size_t length) {
        std::string text;
        for (std::size_t i = 0; i < length; ++i) {
            text += alphabet[next() % alphabet.size()];
        }
        return text;
    }
    std::string identifier(std::size_t low, std::size_t high) {
        return drawn(identifierAlphabet, between(low, high));
    }
    std::string hex(std::size_t length) { return drawn("0123456789abcdef", length); }
    std::string version(bool majorOne) {
        std::string text = majorOne ? "1" : drawn("0123456789", between(1, 3));
        for (std::size_t i = between(1, 2); i > 0; --i) {
            text += "." + drawn("0123456789", between(1, 3));
        }
        return text;
    }
    // Every range is drawn from its ends as often as from its inside.
    std::int64_t integer(std::int64_t low, std::int64_t high) {
        switch (next() % 4) {
        case 0:
            return low;
        case 1:
            return high;
        default:
            return low + static_cast<std::int64_t>((static_cast<std::uint64_t>(next()) << 24 |
                                                    next() << 16 | next() << 8 | next()) %
                                                   static_cast<std::uint64_t>(high - low + 1));
        }
    }
    std::string base64(std::size_t byteLength) {
        std::string text = drawn(base64Alphabet, (byteLength + 2) / 3 * 4);
        const std::size_t padding = next() % 3; // not compared with byteLength before decoding
        text.replace(text.size() - padding, padding, padding, '=');
        return text;
    }
    std::string suggestedName() {
        if (next() % 8 == 0) {
            return repeated("\xF0\x9F\x98\x80", 100); // 200 UTF-16 units, the limit
        }
        static const char* const pieces[] = {"a",
                                             "Z",
                                             "7",
                                             " ",
                                             "\xC2\xA0",
                                             "\xE2\x80\x8B",
                                             "\xC3\xA9",
                                             "\xED\x95\x9C",
                                             "\xF0\x9F\x98\x80",
                                             "\xE3\x80\x80",
                                             ".",
                                             "/"};
        std::string name;
        for (std::size_t n = between(1, 60); n > 0; --n) {
            name += pieces[below(std::size(pieces))];
        }
        return isBlank(name) ? "a" + name : name;
    }

    static std::string repeated(std::string_view piece, std::size_t count) {
        std::string text;
        for (std::size_t i = 0; i < count; ++i) {
            text += piece;
        }
        return text;
    }

    static constexpr std::string_view identifierAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    static constexpr std::string_view base64Alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

private:
    static bool isBlank(std::string_view name) {
        for (const char32_t c : pellarin::decodeUtf8(name)) {
            if (c != ' ' && c != 0xA0 && c != 0x3000) {
                return false;
            }
        }
        return true;
    }

    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

struct Verdict {
    ErrorCode code;
    std::string text;
};

// One part of a request: its member, a valid value, and its values just outside the range with
// the verdict of the part's rule. A missing value (nullopt) leaves the member out.
struct Breaking {
    std::optional<JsonValue> value;
    Verdict verdict;
};

struct Part {
    std::string name;
    JsonValue value;
    std::vector<Breaking> broken;
    bool inSession = false;
};

Verdict malformed(const std::string& name) {
    return {ErrorCode::BadRequest, name + " is missing or malformed"};
}
Verdict notNumber(const std::string& name) {
    return {ErrorCode::BadRequest, name + " must be a number"};
}
Verdict notWhole(const std::string& name) {
    return {ErrorCode::BadRequest, name + " must be a whole number"};
}
Verdict outOfRange(const std::string& name) {
    return {ErrorCode::BadRequest, name + " is out of range"};
}

Part identifierPart(Recipe& r, const std::string& name, std::size_t low, std::size_t high) {
    const Verdict bad = malformed(name);
    return {name,
            r.identifier(low, high),
            {{std::nullopt, bad},
             {JsonValue(1.0), bad},
             {r.identifier(low - 1, low - 1), bad},
             {r.identifier(high + 1, high + 1), bad},
             {r.identifier(low, high).append("."), bad}}};
}

Part hexPart(Recipe& r, const std::string& name, std::size_t length) {
    const Verdict bad = malformed(name);
    return {name,
            r.hex(length),
            {{std::nullopt, bad},
             {r.hex(length - 1), bad},
             {r.hex(length + 1), bad},
             {r.hex(length - 1) + "A", bad}}};
}

Part numberPart(Recipe& r, const std::string& name, std::int64_t low, std::int64_t high) {
    const auto number = [](double x) { return JsonValue(x); };
    return {name,
            number(static_cast<double>(r.integer(low, high))),
            {{std::nullopt, notNumber(name)},
             {JsonValue("1"), notNumber(name)},
             {number(1.5), notWhole(name)},
             {number(9007199254740992.0), notWhole(name)},
             {number(static_cast<double>(low - 1)), outOfRange(name)},
             {number(static_cast<double>(high) + 1.0),
              high + 1 > 9007199254740991 ? notWhole(name) : outOfRange(name)}}};
}

Part versionPart(Recipe& r, const std::string& name, bool majorOne) {
    const Verdict bad = malformed(name);
    return {name,
            r.version(majorOne),
            {{std::nullopt, bad},
             {JsonValue(1.1), bad},
             {JsonValue("1"), bad},
             {JsonValue("1.2.3.4"), bad},
             {JsonValue("1.1000"), bad},
             {JsonValue("v1.1"), bad},
             {JsonValue("1."), bad}}};
}

std::vector<Part> partsOf(Recipe& r, int kind) {
    static const char* const types[] = {"HELLO", "PREPARE", "ARM", "CANCEL", "RELEASE", "STATUS"};
    const Verdict unknownType{ErrorCode::BadRequest, "unknown request type"};
    std::vector<Part> parts;
    Part protocol = versionPart(r, "protocolVersion", true);
    const Verdict major{ErrorCode::UnsupportedVersion, "another major version"};
    protocol.broken.push_back({JsonValue("2.0"), major});
    protocol.broken.push_back({JsonValue("01.1"), major});
    protocol.broken.push_back({JsonValue("0.9.9"), major});
    parts.push_back(protocol);
    parts.push_back(
        {"session",
         JsonValue::object({}),
         {{std::nullopt, {ErrorCode::BadRequest, "session must be an object"}},
          {JsonValue::array({}), {ErrorCode::BadRequest, "session must be an object"}}}});
    parts.push_back(identifierPart(r, "id", 16, 64));
    parts.back().inSession = true;
    parts.push_back(numberPart(r, "epoch", 1, 2147483647));
    parts.back().inSession = true;
    parts.push_back(identifierPart(r, "requestId", 1, 64));
    parts.push_back({"type",
                     types[kind],
                     {{std::nullopt, unknownType},
                      {JsonValue(1.0), unknownType},
                      {std::string(types[kind]).substr(1), unknownType}}});
    if (kind == 0) {
        parts.push_back(versionPart(r, "extensionVersion", false));
    }
    if (kind == 2 || kind == 4) {
        parts.push_back(hexPart(r, "preparedId", 32));
    }
    if (kind == 1 || kind == 2) {
        parts.push_back(identifierPart(r, "clipId", 1, 64));
        parts.push_back(numberPart(r, "generation", 1, 9007199254740991));
        parts.push_back(hexPart(r, "sha256", 64));
    }
    if (kind == 1) {
        const std::size_t byteLength = r.between(1, 300);
        const Verdict base64Wrong{ErrorCode::BadRequest,
                                  "midiBase64 must be base64 of exactly byteLength bytes"};
        const Verdict tooLarge{ErrorCode::TooLarge, "the clip is over the limit"};
        Part length = numberPart(r, "byteLength", 1, 9007199254740991);
        length.value = JsonValue(static_cast<double>(byteLength));
        length.broken.push_back({JsonValue(16777217.0), tooLarge});
        length.broken.push_back({JsonValue(9007199254740991.0), tooLarge});
        length.broken.push_back({JsonValue(16777216.0), base64Wrong});
        length.broken.push_back({JsonValue(static_cast<double>(byteLength + 3)), base64Wrong});
        parts.push_back(length);
        const std::string text = r.base64(byteLength);
        parts.push_back({"midiBase64",
                         text,
                         {{std::nullopt, base64Wrong},
                          {JsonValue(0.0), base64Wrong},
                          {text + "A", base64Wrong},
                          {text.substr(1), base64Wrong},
                          {text.substr(0, text.size() - 3) + "===", base64Wrong},
                          {"-" + text.substr(1), base64Wrong},
                          {" " + text.substr(1), base64Wrong}}});
        const Verdict blank{ErrorCode::BadRequest, "suggestedName is empty"};
        parts.push_back({"suggestedName",
                         r.suggestedName(),
                         {{std::nullopt, malformed("suggestedName")},
                          {JsonValue(), malformed("suggestedName")},
                          {Recipe::repeated("\xF0\x9F\x98\x80", 101), malformed("suggestedName")},
                          {Recipe::repeated("a", 201), malformed("suggestedName")},
                          {JsonValue(""), blank},
                          {JsonValue(" \t\r\n"), blank},
                          {JsonValue("\xE3\x80\x80\xEF\xBB\xBF\xC2\xA0\xE2\x80\xAF"), blank}}});
    }
    if (kind == 3) {
        parts.push_back(identifierPart(r, "token", 22, 43));
    }
    return parts;
}

void put(Recipe& r, JsonValue& object, const Part& part, const std::optional<JsonValue>& value) {
    if (r.next() % 4 == 0) {
        object.members.push_back({part.name, JsonValue()}); // only the last occurrence counts
    }
    if (value) {
        object.members.push_back({part.name, *value});
    }
}

bool sameString(const JsonValue& value, const std::string& text) {
    return value.kind == pellarin::JsonKind::String && value.text == text;
}

bool sameInteger(const JsonValue& value, std::int64_t integer) {
    return value.kind == pellarin::JsonKind::Number && value.number == static_cast<double>(integer);
}

// A recipe's Base64 text, read one character at a time: six bits each, the spare bits of a padded
// end dropped.
bool sameBase64(const JsonValue& value, const std::string& bytes) {
    if (value.kind != pellarin::JsonKind::String) {
        return false;
    }
    std::string decoded;
    unsigned bits = 0;
    int held = 0;
    for (const char c : value.text) {
        const std::size_t sextet = Recipe::base64Alphabet.find(c);
        if (sextet == std::string_view::npos) {
            break;
        }
        bits = (bits << 6 | static_cast<unsigned>(sextet)) & 0xFFFF;
        held += 6;
        if (held >= 8) {
            held -= 8;
            decoded += static_cast<char>(bits >> held & 0xFF);
        }
    }
    return decoded == bytes;
}

// The decoded request holds exactly the parts it was built from (midiBase64 as its bytes).
bool decodedAsBuilt(const pellarin::Request& request, int kind, const std::vector<Part>& parts) {
    const auto part = [&](std::string_view name) -> const JsonValue& {
        for (const Part& p : parts) {
            if (p.name == name) {
                return p.value;
            }
        }
        std::abort();
    };
    if (static_cast<int>(request.payload.index()) != kind ||
        !sameString(part("protocolVersion"), request.protocolVersion) ||
        !sameString(part("id"), request.sessionId) || !sameInteger(part("epoch"), request.epoch) ||
        !sameString(part("requestId"), request.requestId)) {
        return false;
    }
    return std::visit(
        [&](const auto& p) {
            using Kind = std::decay_t<decltype(p)>;
            if constexpr (std::is_same_v<Kind, pellarin::HelloRequest>) {
                return sameString(part("extensionVersion"), p.extensionVersion);
            } else if constexpr (std::is_same_v<Kind, pellarin::PrepareRequest>) {
                return sameString(part("clipId"), p.clipId) &&
                       sameInteger(part("generation"), p.generation) &&
                       sameString(part("sha256"), p.sha256) &&
                       sameInteger(part("byteLength"), p.byteLength) &&
                       sameBase64(part("midiBase64"), p.clip) &&
                       sameString(part("suggestedName"), p.suggestedName);
            } else if constexpr (std::is_same_v<Kind, pellarin::ArmRequest>) {
                return sameString(part("preparedId"), p.preparedId) &&
                       sameString(part("clipId"), p.clipId) &&
                       sameInteger(part("generation"), p.generation) &&
                       sameString(part("sha256"), p.sha256);
            } else if constexpr (std::is_same_v<Kind, pellarin::CancelRequest>) {
                return sameString(part("token"), p.token);
            } else if constexpr (std::is_same_v<Kind, pellarin::ReleaseRequest>) {
                return sameString(part("preparedId"), p.preparedId);
            } else {
                return true;
            }
        },
        request.payload);
}

void checkRecipe(Recipe& r) {
    // The choices come first, so that short inputs reach every part and every way to break it.
    const int kind = static_cast<int>(r.next() % 6);
    const unsigned partChoice = r.next();
    const unsigned breakingChoice = r.next();
    std::vector<Part> parts = partsOf(r, kind);
    const std::size_t brokenPart = partChoice % (parts.size() + 1);
    const Breaking* breaking =
        brokenPart < parts.size()
            ? &parts[brokenPart].broken[breakingChoice % parts[brokenPart].broken.size()]
            : nullptr;

    JsonValue document = JsonValue::object({});
    JsonValue session = JsonValue::object({});
    // Members of the other kinds, with values none of their rules would take, are never read.
    for (const char* foreign : {"extensionVersion", "preparedId", "clipId", "generation", "sha256",
                                "byteLength", "midiBase64", "suggestedName", "token"}) {
        const bool used = std::any_of(parts.begin(), parts.end(),
                                      [&](const Part& p) { return p.name == foreign; });
        if (!used && r.next() % 2 == 0) {
            document.members.push_back({foreign, JsonValue::array({})});
        }
    }
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (parts[i].name == "session") {
            continue;
        }
        const std::optional<JsonValue> value =
            i == brokenPart ? breaking->value : std::optional<JsonValue>(parts[i].value);
        put(r, parts[i].inSession ? session : document, parts[i], value);
    }
    const auto sessionPart =
        std::find_if(parts.begin(), parts.end(), [](const Part& p) { return p.name == "session"; });
    const bool sessionBroken = breaking != nullptr && &*sessionPart == &parts[brokenPart];
    put(r, document, *sessionPart, sessionBroken ? breaking->value : std::optional(session));

    try {
        const pellarin::Request request = pellarin::decodeRequest(document);
        check(breaking == nullptr && decodedAsBuilt(request, kind, parts));
    } catch (const pellarin::ProtocolFailure& failure) {
        check(breaking != nullptr && failure.code() == breaking->verdict.code &&
              failure.what() == breaking->verdict.text);
    }
}

void checkDocument(std::string_view text) {
    auto document = pellarin::parseJson(text);
    if (!document) {
        return;
    }
    try {
        pellarin::decodeRequest(*document);
    } catch (const pellarin::ProtocolFailure& failure) {
        const auto code = failure.code();
        check(code == ErrorCode::BadRequest || code == ErrorCode::UnsupportedVersion ||
              code == ErrorCode::TooLarge);
        const auto identity = pellarin::salvageIdentity(*document);
        const std::string answer = pellarin::errorAnswerText(
            code, identity.requestId, identity.session.value_or(pellarin::defaultSessionRef),
            65536);
        check(pellarin::parseJson(answer).has_value());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 0 && data[0] == 0) {
        Recipe recipe(data + 1, size - 1);
        checkRecipe(recipe);
    } else {
        checkDocument({reinterpret_cast<const char*>(data), size});
    }
    return 0;
}
