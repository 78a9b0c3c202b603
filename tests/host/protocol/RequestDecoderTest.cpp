/*
 * Exercises decodeRequest and decodeSession on small JSON documents built in memory. Cases start
 * from a well-formed request of one kind, apply a few edits to it, and pass the parsed result to
 * the decoder. Refusals are compared by both error code and exact text, so a case with two faults
 * also shows which check runs first. Accepted values sit on the edges of the same rules, and
 * separate tests cover Base64 decoding, repeated members and reading the session alone. The
 * decoder may change the document it is given, so decodeRequest gets a freshly built one for each
 * call.
 */
#include "host/protocol/RequestDecoder.h"

#include "host/protocol/ProtocolFailure.h"
#include "lib/json/JsonReader.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pellarin {
namespace {

// These constants must satisfy the decoder's own rules, because unedited documents are expected to
// pass. The id has 24 characters, within the accepted 16 to 64. The hash has 64 lower-case hex
// digits and preparedId has 32.
const std::string sessionText = R"({"id":"session-0123456789abcdef","epoch":7})";
const std::string hash(64, 'a');
const std::string preparedId = "0123456789abcdef0123456789abcdef";

// A well-formed request of each kind; each case below changes a few members.
std::string baseText(const std::string& type) {
    // The common part leaves out the outer braces, so each kind can add its own members before
    // closing the object. The type is pasted in unescaped and must therefore be plain text.
    const std::string common = R"("protocolVersion":"1.1","session":)" + sessionText +
                               R"(,"requestId":"req-1","type":")" + type + "\"";
    if (type == "HELLO") {
        return "{" + common + R"(,"extensionVersion":"2.4.1"})";
    }
    // The members agree with each other: "TVRoZA==" is the Base64 of the four bytes "MThd",
    // matching the byteLength of 4. A case that edits only one of the two has to keep the encoded
    // length in mind, or it will be refused for that instead.
    if (type == "PREPARE") {
        return "{" + common + R"(,"clipId":"clip_1","generation":3,"sha256":")" + hash +
               R"(","byteLength":4,"midiBase64":"TVRoZA==","suggestedName":"Verse 1"})";
    }
    if (type == "ARM") {
        return "{" + common + R"(,"preparedId":")" + preparedId +
               R"(","clipId":"clip_1","generation":3,"sha256":")" + hash + "\"}";
    }
    // The token has 22 characters, the shortest length accepted; the refusal cases try 21.
    if (type == "CANCEL") {
        return "{" + common + R"(,"token":"tokentokentokentokento"})";
    }
    if (type == "RELEASE") {
        return "{" + common + R"(,"preparedId":")" + preparedId + "\"}";
    }
    // STATUS ends up here because it has no members beyond the envelope, which makes it the
    // plainest base for envelope cases. An unlisted type would also get a bare envelope.
    return "{" + common + "}";
}

// Edits: a member set to new JSON text (replaced in place, or appended), or removed (nullopt).
// The key is a plain pointer so that a pair of literals can only ever mean one edit.
struct Edit {
    // A braced pair of string literals can also build one std::string from two iterators; taking a
    // const char* here rules that reading out for the member name.
    Edit(const char* member, std::optional<std::string> text)
        : key(member), json(std::move(text)) {}
    std::string key;
    std::optional<std::string> json;
};
using Edits = std::vector<Edit>;

// Edits are applied in order to the parsed value, not to the text. The replacement is itself JSON
// text, so "1.1" sets a number while jsonString("1.1") sets a string; the numeric protocolVersion
// case depends on that difference.
JsonValue document(const std::string& type, const Edits& edits = {}) {
    JsonValue value = *parseJson(baseText(type));
    for (const Edit& edit : edits) {
        if (!edit.json) {
            // Removal drops every member with that key, so the decoder sees the member as truly
            // absent rather than null.
            std::erase_if(value.members, [&](const JsonMember& m) { return m.key == edit.key; });
            continue;
        }
        const auto parsed = parseJson(*edit.json);
        EXPECT_TRUE(parsed) << *edit.json;
        value.set(edit.key, *parsed);
    }
    return value;
}

// Adds quotes but no escaping, so the text must hold no quote, backslash or control character.
// Cases that need escapes write their JSON text out by hand.
std::string jsonString(const std::string& text) {
    return "\"" + text + "\"";
}

// Both arguments go in as raw JSON, which lets a case give the epoch as 0, 3.5 or a quoted "1".
// The id therefore has to arrive already quoted, through jsonString.
std::string session(const std::string& id, const std::string& epoch) {
    return R"({"id":)" + id + R"(,"epoch":)" + epoch + "}";
}

// One row of a refusal table. The name only labels a failing check; code and text are the exact
// outcome expected from ProtocolFailure.
struct Refusal {
    const char* name;
    std::string type;
    Edits edits;
    ErrorCode code;
    std::string text;
};

// Runs every row even after a mismatch, since EXPECT checks and ADD_FAILURE record a failure and
// carry on. Only ProtocolFailure is caught: an exception of another type leaves the loop and fails
// the whole test.
void expectRefusals(const std::vector<Refusal>& cases) {
    for (const Refusal& c : cases) {
        JsonValue value = document(c.type, c.edits);
        try {
            decodeRequest(value);
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const ProtocolFailure& failure) {
            EXPECT_EQ(failure.code(), c.code) << c.name;
            EXPECT_EQ(std::string(failure.what()), c.text) << c.name;
        }
    }
}

// Rows here carry no name, so a failure reports the index, counted from zero in the order the rows
// are written.
void expectAccepted(const std::vector<std::pair<std::string, Edits>>& cases) {
    for (std::size_t i = 0; i < cases.size(); ++i) {
        JsonValue value = document(cases[i].first, cases[i].second);
        EXPECT_NO_THROW(decodeRequest(value)) << "case " << i;
    }
}

// std::get throws if the payload holds another alternative, so each extraction also checks that
// the type text selected the right request kind.
TEST(RequestDecoder, DecodesEveryKind) {
    JsonValue hello = document("HELLO");
    const Request helloRequest = decodeRequest(hello);
    EXPECT_EQ(helloRequest.requestId, "req-1");
    EXPECT_EQ(helloRequest.protocolVersion, "1.1");
    EXPECT_EQ(helloRequest.session(), (SessionRef{"session-0123456789abcdef", 7}));
    EXPECT_EQ(std::get<HelloRequest>(helloRequest.payload).extensionVersion, "2.4.1");

    // The outer spaces matter: a name is trimmed only to decide whether it is empty, and the text
    // handed on keeps them.
    JsonValue prepare = document("PREPARE", {{"suggestedName", jsonString("  Verse 1 ")}});
    const auto p = std::get<PrepareRequest>(decodeRequest(prepare).payload);
    EXPECT_EQ(p.clipId, "clip_1");
    EXPECT_EQ(p.generation, 3);
    EXPECT_EQ(p.byteLength, 4);
    EXPECT_EQ(p.sha256, hash);
    EXPECT_EQ(p.clip, "MThd");                // decoded
    EXPECT_EQ(p.suggestedName, "  Verse 1 "); // kept as sent

    JsonValue arm = document("ARM");
    const auto a = std::get<ArmRequest>(decodeRequest(arm).payload);
    EXPECT_EQ(a.preparedId, preparedId);
    EXPECT_EQ(a.clipId, "clip_1");
    EXPECT_EQ(a.generation, 3);
    EXPECT_EQ(a.sha256, hash);

    JsonValue cancel = document("CANCEL");
    EXPECT_EQ(std::get<CancelRequest>(decodeRequest(cancel).payload).token,
              "tokentokentokentokento");
    JsonValue release = document("RELEASE");
    EXPECT_EQ(std::get<ReleaseRequest>(decodeRequest(release).payload).preparedId, preparedId);
    JsonValue status = document("STATUS");
    EXPECT_TRUE(std::holds_alternative<StatusRequest>(decodeRequest(status).payload));
}

// Uses the largest accepted clip, 16777216 bytes. Its encoded length is that size divided by 3,
// rounded up, times 4: 5592406 groups, or 22369624 characters. Without padding those decode to
// 16777218 bytes, two more than declared, and the request still passes because the decoder
// compares encoded lengths.
TEST(RequestDecoder, DecodesTheBase64OverItsOwnStorage) {
    const std::string base64(22369624, 'A');
    JsonValue prepare = document("PREPARE", {{"byteLength", "16777216"}});
    prepare.set("midiBase64", base64);
    // The address must be taken after set, which puts the text in the document, and before
    // decodeRequest, which hands that buffer on to the clip. At this size the text lies on the
    // heap, so moving the string keeps its address; a short string stored inside the object would
    // not.
    const char* const storage = prepare.find("midiBase64")->text.data();
    const Request request = decodeRequest(prepare);
    const auto& p = std::get<PrepareRequest>(request.payload);
    EXPECT_EQ(p.clip.size(), base64.size() / 4 * 3); // unpadded: the length is judged later
    EXPECT_EQ(p.clip.find_first_not_of('\0'), std::string::npos);
    EXPECT_EQ(p.clip.data(), storage); // the same buffer, not a copy

    // The session salvages the identity of a document refused after its Base64 was decoded.
    JsonValue refused = document("PREPARE", {{"suggestedName", jsonString(" ")}});
    EXPECT_THROW(decodeRequest(refused), ProtocolFailure);
    // These members must survive the failed decode, so decodeRequest may not move them out of the
    // document before the last check has passed.
    EXPECT_EQ(refused.find("requestId")->text, "req-1");
    EXPECT_EQ(decodeSession(refused), (SessionRef{"session-0123456789abcdef", 7}));
}

// The order shown is: root object, version shape, major version, session, requestId, type, then
// the kind's own members. Rows with two faults pin it down: version 3.1 without a session reports
// the version, and an unknown type with an empty requestId reports the requestId.
TEST(RequestDecoder, ChecksTheEnvelopeInOrder) {
    const ErrorCode bad = ErrorCode::BadRequest;
    const ErrorCode version = ErrorCode::UnsupportedVersion;
    const std::string malformedVersion = "protocolVersion is missing or malformed";
    const std::string badId = "id is missing or malformed";
    // The limits come in pairs with the accepted edges further down. A version has two or three
    // components of at most three digits, so "1.1000" is malformed while "01.0" has a valid shape
    // and fails only on its major. An epoch runs from 1 to 2147483647; 3.5 fails as not whole
    // before any range applies.
    expectRefusals({
        {"no protocolVersion",
         "STATUS",
         {{"protocolVersion", std::nullopt}},
         bad,
         malformedVersion},
        {"numeric protocolVersion", "STATUS", {{"protocolVersion", "1.1"}}, bad, malformedVersion},
        {"one component", "STATUS", {{"protocolVersion", jsonString("1")}}, bad, malformedVersion},
        {"four components",
         "STATUS",
         {{"protocolVersion", jsonString("1.1.1.1")}},
         bad,
         malformedVersion},
        {"four digits",
         "STATUS",
         {{"protocolVersion", jsonString("1.1000")}},
         bad,
         malformedVersion},
        {"trailing stop", "STATUS", {{"protocolVersion", jsonString("1.")}}, bad, malformedVersion},
        {"leading stop", "STATUS", {{"protocolVersion", jsonString(".1")}}, bad, malformedVersion},
        {"prefix v", "STATUS", {{"protocolVersion", jsonString("v1.1")}}, bad, malformedVersion},
        {"major 2",
         "STATUS",
         {{"protocolVersion", jsonString("2.0")}},
         version,
         "another major version"},
        {"major 01",
         "STATUS",
         {{"protocolVersion", jsonString("01.0")}},
         version,
         "another major version"},
        {"version before session",
         "STATUS",
         {{"protocolVersion", jsonString("3.1")}, {"session", std::nullopt}},
         version,
         "another major version"},
        {"HELLO without session",
         "HELLO",
         {{"session", std::nullopt}},
         bad,
         "session must be an object"},
        {"session array", "STATUS", {{"session", "[]"}}, bad, "session must be an object"},
        {"id of 15",
         "STATUS",
         {{"session", session(jsonString("abcdefghijklmno"), "1")}},
         bad,
         badId},
        {"id of 65",
         "STATUS",
         {{"session", session(jsonString(std::string(65, 's')), "1")}},
         bad,
         badId},
        {"id with a stop",
         "STATUS",
         {{"session", session(jsonString("session.0123456789"), "1")}},
         bad,
         badId},
        {"epoch 0",
         "STATUS",
         {{"session", session(jsonString("session-0123456789"), "0")}},
         bad,
         "epoch is out of range"},
        {"epoch 2^31",
         "STATUS",
         {{"session", session(jsonString("session-0123456789"), "2147483648")}},
         bad,
         "epoch is out of range"},
        {"epoch 3.5",
         "STATUS",
         {{"session", session(jsonString("session-0123456789"), "3.5")}},
         bad,
         "epoch must be a whole number"},
        {"epoch text",
         "STATUS",
         {{"session", session(jsonString("session-0123456789"), "\"1\"")}},
         bad,
         "epoch must be a number"},
        {"session before requestId",
         "STATUS",
         {{"session", "{}"}, {"requestId", std::nullopt}},
         bad,
         badId},
        {"no type", "STATUS", {{"type", std::nullopt}}, bad, "unknown request type"},
        {"no type, bad requestId",
         "STATUS",
         {{"type", std::nullopt}, {"requestId", "\"a.b\""}},
         bad,
         "requestId is missing or malformed"},
        {"numeric type", "STATUS", {{"type", "5"}}, bad, "unknown request type"},
        {"lower-case type",
         "STATUS",
         {{"type", jsonString("status")}},
         bad,
         "unknown request type"},
        {"type Prepare", "STATUS", {{"type", jsonString("Prepare")}}, bad, "unknown request type"},
        {"requestId before type",
         "STATUS",
         {{"type", jsonString("NOPE")}, {"requestId", "\"\""}},
         bad,
         "requestId is missing or malformed"},
        {"requestId of 65",
         "STATUS",
         {{"requestId", jsonString(std::string(65, 'r'))}},
         bad,
         "requestId is missing or malformed"},
        {"HELLO requestId first",
         "HELLO",
         {{"requestId", std::nullopt}, {"extensionVersion", std::nullopt}},
         bad,
         "requestId is missing or malformed"},
        {"HELLO version 1",
         "HELLO",
         {{"extensionVersion", jsonString("1")}},
         bad,
         "extensionVersion is missing or malformed"},
    });
    // A root that is not an object cannot be reached by editing members, so these texts are parsed
    // directly. All of them must give the same refusal instead of failing on a member lookup.
    for (const char* text : {"[]", "\"STATUS\"", "7", "null"}) {
        JsonValue value = *parseJson(text);
        try {
            decodeRequest(value);
            ADD_FAILURE() << text << " accepted";
        } catch (const ProtocolFailure& failure) {
            EXPECT_EQ(failure.code(), ErrorCode::BadRequest);
            EXPECT_EQ(std::string(failure.what()), "the request must be an object");
        }
    }
}

// Within PREPARE the rows fix the order clipId, generation, sha256, byteLength, midiBase64,
// suggestedName. An oversized byteLength is refused as TooLarge even with midiBase64 removed, so
// the size is judged before the data is looked at.
TEST(RequestDecoder, ChecksEachKindsFields) {
    const ErrorCode bad = ErrorCode::BadRequest;
    // One message covers a missing member, a wrong type, a wrong length, a stray character and bad
    // padding. For byteLength 1 exactly four characters are needed, so "AA=" and "AAAAAA==" fail
    // on length, while "A===" has the right length and fails on padding.
    const std::string base64Text = "midiBase64 must be base64 of exactly byteLength bytes";
    const std::string astral = "\xF0\x9F\x8E\xB5"; // U+1F3B5, two UTF-16 units
    std::string astral101;
    // The name limit is 200 UTF-16 units. These 101 characters make 202 units and are refused,
    // although they are fewer than 200 code points; a limit counted in code points would let them
    // through.
    for (int i = 0; i < 101; ++i) {
        astral101 += astral;
    }
    expectRefusals({
        {"clipId first",
         "PREPARE",
         {{"clipId", "\"\""}, {"generation", "0"}},
         bad,
         "clipId is missing or malformed"},
        {"generation 0", "PREPARE", {{"generation", "0"}}, bad, "generation is out of range"},
        {"generation 2^53",
         "PREPARE",
         {{"generation", "9007199254740992"}},
         bad,
         "generation must be a whole number"},
        {"generation infinite",
         "PREPARE",
         {{"generation", "1e400"}},
         bad,
         "generation must be a whole number"},
        {"generation negative",
         "PREPARE",
         {{"generation", "-4"}},
         bad,
         "generation is out of range"},
        {"upper-case sha256",
         "PREPARE",
         {{"sha256", jsonString(std::string(64, 'A'))}},
         bad,
         "sha256 is missing or malformed"},
        {"short sha256",
         "PREPARE",
         {{"sha256", jsonString(std::string(63, 'a'))}},
         bad,
         "sha256 is missing or malformed"},
        {"byteLength 0", "PREPARE", {{"byteLength", "0"}}, bad, "byteLength is out of range"},
        {"byteLength over the limit",
         "PREPARE",
         {{"byteLength", "16777217"}, {"midiBase64", std::nullopt}},
         ErrorCode::TooLarge,
         "the clip is over the limit"},
        {"sha256 before byteLength",
         "PREPARE",
         {{"byteLength", "16777217"}, {"sha256", std::nullopt}},
         bad,
         "sha256 is missing or malformed"},
        {"no midiBase64", "PREPARE", {{"midiBase64", std::nullopt}}, bad, base64Text},
        {"numeric midiBase64", "PREPARE", {{"midiBase64", "12"}}, bad, base64Text},
        {"one byte, three characters",
         "PREPARE",
         {{"byteLength", "1"}, {"midiBase64", "\"AA=\""}},
         bad,
         base64Text},
        {"one byte, eight characters",
         "PREPARE",
         {{"byteLength", "1"}, {"midiBase64", "\"AAAAAA==\""}},
         bad,
         base64Text},
        {"three padding",
         "PREPARE",
         {{"byteLength", "1"}, {"midiBase64", "\"A===\""}},
         bad,
         base64Text},
        {"url-safe", "PREPARE", {{"midiBase64", "\"TV-oZA==\""}}, bad, base64Text},
        {"line break", "PREPARE", {{"midiBase64", "\"TVRo\\nA==\""}}, bad, base64Text},
        {"midiBase64 before name",
         "PREPARE",
         {{"midiBase64", "\"!\""}, {"suggestedName", std::nullopt}},
         bad,
         base64Text},
        {"no name",
         "PREPARE",
         {{"suggestedName", std::nullopt}},
         bad,
         "suggestedName is missing or malformed"},
        {"name of 101 astral",
         "PREPARE",
         {{"suggestedName", jsonString(astral101)}},
         bad,
         "suggestedName is missing or malformed"},
        {"name of 201",
         "PREPARE",
         {{"suggestedName", jsonString(std::string(201, 'n'))}},
         bad,
         "suggestedName is missing or malformed"},
        {"empty name", "PREPARE", {{"suggestedName", "\"\""}}, bad, "suggestedName is empty"},
        {"three spaces", "PREPARE", {{"suggestedName", "\"   \""}}, bad, "suggestedName is empty"},
        {"every trimmed space",
         "PREPARE",
         {{"suggestedName",
           R"("\t\n\u000b\f\r \u00a0\u1680\u2000\u200a\u2028\u2029\u202f\u205f\u3000\ufeff")"}},
         bad,
         "suggestedName is empty"},
        {"ARM preparedId first",
         "ARM",
         {{"preparedId", std::nullopt}, {"clipId", "1"}},
         bad,
         "preparedId is missing or malformed"},
        {"ARM upper-case preparedId",
         "ARM",
         {{"preparedId", jsonString("0123456789ABCDEF0123456789abcdef")}},
         bad,
         "preparedId is missing or malformed"},
        {"ARM generation", "ARM", {{"generation", "\"3\""}}, bad, "generation must be a number"},
        {"ARM sha256", "ARM", {{"sha256", std::nullopt}}, bad, "sha256 is missing or malformed"},
        {"token of 21",
         "CANCEL",
         {{"token", jsonString(std::string(21, 't'))}},
         bad,
         "token is missing or malformed"},
        {"token of 44",
         "CANCEL",
         {{"token", jsonString(std::string(44, 't'))}},
         bad,
         "token is missing or malformed"},
        {"RELEASE short preparedId",
         "RELEASE",
         {{"preparedId", jsonString("0123")}},
         bad,
         "preparedId is missing or malformed"},
    });
}

// Each rule's last accepted value, next to the first refused one in the tables above. Changing a
// limit means changing both places.
TEST(RequestDecoder, AcceptsTheEdgesOfEachRule) {
    // 100 characters of two units each make exactly 200 units, yet 400 bytes of UTF-8, so a limit
    // counted in bytes would wrongly refuse this name.
    std::string astral100;
    for (int i = 0; i < 100; ++i) {
        astral100 += "\xF0\x9F\x8E\xB5";
    }
    // Numbers are judged by value and not by spelling, so 5.0 and 5e0 are whole. "AAA=" decodes to
    // two bytes but passes with byteLength 1, as both need four characters. U+200B and U+0085 are
    // not among the trimmed spaces, so a name made of just one of them is not empty.
    expectAccepted({
        {"STATUS", {{"protocolVersion", jsonString("1.0")}}},
        {"STATUS", {{"protocolVersion", jsonString("1.9.9")}}},
        {"STATUS", {{"protocolVersion", jsonString("1.10.0")}}},
        {"STATUS", {{"session", session(jsonString("abcdefghijklmnop"), "2147483647")}}},
        {"STATUS", {{"session", session(jsonString(std::string(64, 'S')), "1")}}},
        {"STATUS", {{"requestId", jsonString(std::string(64, 'r'))}, {"extra", "[1,2]"}}},
        {"HELLO", {{"extensionVersion", jsonString("999.999.999")}}},
        {"PREPARE", {{"generation", "5.0"}}},
        {"PREPARE", {{"generation", "5e0"}}},
        {"PREPARE", {{"generation", "9007199254740991"}}},
        {"PREPARE", {{"byteLength", "1"}, {"midiBase64", "\"AA==\""}}},
        {"PREPARE", {{"byteLength", "1"}, {"midiBase64", "\"AAA=\""}}},
        {"PREPARE", {{"byteLength", "3"}, {"midiBase64", "\"+/09\""}}},
        {"PREPARE",
         {{"byteLength", "16777216"}, {"midiBase64", jsonString(std::string(22369624, 'A'))}}},
        {"PREPARE", {{"suggestedName", "\"\\u200b\""}}},
        {"PREPARE", {{"suggestedName", "\"\\u0085\""}}},
        {"PREPARE", {{"suggestedName", jsonString(astral100)}}},
        {"PREPARE", {{"suggestedName", jsonString(std::string(200, 'n'))}}},
        {"PREPARE", {{"extensionVersion", "false"}}}, // another kind's member is not looked at
        {"CANCEL", {{"token", jsonString(std::string(22, 't'))}}},
        {"CANCEL", {{"token", jsonString(std::string(43, 't'))}}},
    });
}

// Moving each byte value through the positions catches a block scan that skips a lane or
// mishandles bytes above 127. byteLength 18 fits the 24 characters (24 / 4 * 3), so the length
// check passes and only the character decides.
TEST(RequestDecoder, JudgesEveryBase64CharacterWhereverItStands) {
    // 24 characters: three whole words of the scanner's eight-byte blocks.
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int byte = 0; byte < 256; ++byte) {
        const char c = static_cast<char>(byte);
        // The std::string leaves out the literal's terminating zero, so byte 0 is correctly
        // expected to be refused.
        const bool valid = alphabet.find(c) != std::string::npos;
        // Stops before the last two positions, where padding may stand: '=' at position 23 would
        // be valid although it is not in the alphabet.
        for (std::size_t at = 0; at < 22; ++at) {
            std::string text(24, 'Q');
            text[at] = c;
            JsonValue prepare = document("PREPARE", {{"byteLength", "18"}});
            // The text is set directly instead of through an Edit, because many of these bytes,
            // such as a quote or a control character, could not stand unescaped in JSON text.
            prepare.set("midiBase64", text);
            if (valid) {
                EXPECT_NO_THROW(decodeRequest(prepare)) << byte << " at " << at;
            } else {
                EXPECT_THROW(decodeRequest(prepare), ProtocolFailure) << byte << " at " << at;
            }
        }
    }
    // Padding is set aside only at the end, and at most two of it.
    const std::pair<const char*, bool> padding[] = {{"QUJD", true},  {"QUI=", true},
                                                    {"QQ==", true},  {"QQ=A", false},
                                                    {"=QQQ", false}, {"Q===", false}};
    // Every text has four characters, which is the encoded length for byteLength 3, so only the
    // padding separates the rows. "QUI=" and "QQ==" pass although they decode to two bytes and
    // one.
    for (const auto& [text, passes] : padding) {
        JsonValue prepare = document("PREPARE", {{"byteLength", "3"}});
        prepare.set("midiBase64", text);
        if (passes) {
            EXPECT_NO_THROW(decodeRequest(prepare)) << text;
        } else {
            EXPECT_THROW(decodeRequest(prepare), ProtocolFailure) << text;
        }
    }
}

// Both directions are needed: a malformed requestId followed by a good one passes, and a good one
// followed by a malformed one is refused. Reading the first, or checking them all, would break one
// of the two.
TEST(RequestDecoder, JudgesTheLastOfRepeatedMembers) {
    // Cutting off the closing brace lets more members follow the original "req-1". The document
    // helper cannot build this, since its edits replace an existing member.
    JsonValue good = *parseJson(baseText("STATUS").substr(0, baseText("STATUS").size() - 1) +
                                R"(,"requestId":"a.b","requestId":"second"})");
    EXPECT_EQ(decodeRequest(good).requestId, "second");
    JsonValue bad = *parseJson(baseText("STATUS").substr(0, baseText("STATUS").size() - 1) +
                               R"(,"requestId":"a.b"})");
    EXPECT_THROW(decodeRequest(bad), ProtocolFailure);
}

// decodeSession works without the other envelope checks having run, so it has to refuse a
// non-object root and an incomplete session by itself, with the same ProtocolFailure type.
TEST(RequestDecoder, DecodesTheSessionAlone) {
    EXPECT_EQ(decodeSession(document("STATUS")), (SessionRef{"session-0123456789abcdef", 7}));
    EXPECT_THROW(decodeSession(document("STATUS", {{"session", "{}"}})), ProtocolFailure);
    EXPECT_THROW(decodeSession(*parseJson("[]")), ProtocolFailure);
}

} // namespace
} // namespace pellarin
