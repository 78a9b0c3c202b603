/*
 * Pins down the exact text of answers and what can be recovered from a request that was refused.
 * buildEnvelope adds type, version, session and requestId to a body, serializeJson turns the
 * result into text with sorted keys, and serializeAnswer swaps an answer above the size limit for
 * an INTERNAL error that keeps the identity where it can. errorAnswerText makes such an error
 * directly, and the tests use it as the yardstick for the fallbacks. salvageIdentity works on
 * parsed JSON and judges requestId and session separately.
 */
#include "host/protocol/Answer.h"

#include "lib/json/JsonReader.h"
#include "lib/json/JsonWriter.h"

#include <gtest/gtest.h>
#include <string>

namespace pellarin {
namespace {

TEST(ErrorCode, HasItsWireNames) {
    const char* const names[] = {"BAD_REQUEST",
                                 "UNSUPPORTED_VERSION",
                                 "NOT_READY",
                                 "TOO_LARGE",
                                 "LENGTH_MISMATCH",
                                 "HASH_MISMATCH",
                                 "NOT_MIDI",
                                 "UNKNOWN_PREPARED",
                                 "STALE",
                                 "BUSY",
                                 "CACHE_FULL",
                                 "RATE_LIMITED",
                                 "DUPLICATE_REQUEST",
                                 "INTERNAL"};
    // Going through the numeric values ties each name to its place in the enum, so inserting or
    // reordering a code fails here.
    for (std::uint32_t value = 0; value < 14; ++value) {
        EXPECT_EQ(wireName(static_cast<ErrorCode>(value)), names[value]) << value;
    }
    // 14 is the first value past the table; values outside the enum are named INTERNAL too.
    EXPECT_EQ(wireName(static_cast<ErrorCode>(14)), "INTERNAL");
    EXPECT_EQ(wireName(static_cast<ErrorCode>(0xFFFFFFFF)), "INTERNAL");
}

TEST(Answer, WritesTheErrorBeforeAnyHello) {
    // Without a requestId the text says "unparsed", so the field is present even when the request
    // could not be read.
    EXPECT_EQ(errorAnswerText(ErrorCode::BadRequest, std::nullopt, defaultSessionRef, 65536),
              R"({"code":"BAD_REQUEST","protocolVersion":"1.1","requestId":"unparsed",)"
              R"("session":{"epoch":1,"id":"unbound-session-0"},"type":"ERROR"})");
    EXPECT_EQ(errorAnswerText(ErrorCode::Stale, "req-9", {"session-0123456789", 42}, 65536),
              R"({"code":"STALE","protocolVersion":"1.1","requestId":"req-9",)"
              R"("session":{"epoch":42,"id":"session-0123456789"},"type":"ERROR"})");
}

TEST(Answer, SetsTheEnvelopeAfterTheBody) {
    const JsonValue answer = buildEnvelope(JsonValue::object({{"path", "C:\\x.mid"}}), "PREPARED",
                                           {"session-0123456789", 2147483647}, "r1");
    // In memory the envelope's members follow the body in the order they were set; the serialized
    // text below has them sorted by key.
    ASSERT_EQ(answer.members.size(), 5u);
    const char* const keys[] = {"path", "type", "protocolVersion", "session", "requestId"};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(answer.members[i].key, keys[i]);
    }
    EXPECT_EQ(serializeJson(answer),
              R"({"path":"C:\\x.mid","protocolVersion":"1.1","requestId":"r1",)"
              R"("session":{"epoch":2147483647,"id":"session-0123456789"},"type":"PREPARED"})");
}

TEST(Answer, ReplacesAnAnswerAboveTheLimitWithInternal) {
    const SessionRef session{"session-0123456789", 5};
    // Measures the answer with an empty pad and fills up the difference. Each 'p' adds exactly one
    // byte because it needs no escaping. The size asked for must not be below the bare size, or
    // the subtraction wraps.
    const auto answerOfSize = [&](std::size_t size) {
        JsonValue answer = buildEnvelope(JsonValue::object({{"pad", ""}}), "STATUS", session, "r7");
        const std::size_t bare = serializeJson(answer).size();
        answer.set("pad", std::string(size - bare, 'p'));
        return answer;
    };
    const JsonValue exact = answerOfSize(65536);
    // The limit is inclusive: 65536 bytes pass unchanged, and one byte more brings the
    // replacement.
    EXPECT_EQ(serializeAnswer(exact, 65536), serializeJson(exact));
    EXPECT_EQ(serializeAnswer(exact, 65536).size(), 65536u);
    EXPECT_EQ(serializeAnswer(answerOfSize(65537), 65536),
              R"({"code":"INTERNAL","protocolVersion":"1.1","requestId":"r7",)"
              R"("session":{"epoch":5,"id":"session-0123456789"},"type":"ERROR"})");

    // Without a usable session or requestId the replacement falls back to the defaults.
    const JsonValue bare = JsonValue::object({{"pad", std::string(100, 'p')}});
    // The answer is 110 bytes, well above 10. The replacement is longer than 10 as well and still
    // comes out whole, so it is not held to the same limit.
    EXPECT_EQ(serializeAnswer(bare, 10),
              errorAnswerText(ErrorCode::Internal, std::nullopt, defaultSessionRef, 65536));
    JsonValue oddSession = bare;
    // The session is taken over more leniently than in salvageIdentity: the one-letter id stays,
    // and the epoch loses its fraction towards zero, from -3.9 to -3. A requestId that is a number
    // counts as missing.
    oddSession.set("session", JsonValue::object({{"id", "s"}, {"epoch", -3.9}}));
    oddSession.set("requestId", 4.0);
    EXPECT_EQ(serializeAnswer(oddSession, 10),
              errorAnswerText(ErrorCode::Internal, std::nullopt, {"s", -3}, 65536));
}

TEST(Answer, SalvagesWhatARefusedRequestStillTells) {
    const struct {
        const char* text;
        std::optional<std::string> requestId;
        std::optional<SessionRef> session;
    } cases[] = {
        {"[1]", std::nullopt, std::nullopt},
        {R"({"requestId":"r-1"})", "r-1", std::nullopt},
        {R"({"requestId":"a.b","session":{"id":"session-0123456789","epoch":3}})", std::nullopt,
         SessionRef{"session-0123456789", 3}},
        {R"({"requestId":"x","requestId":"","session":{"id":"short","epoch":3}})", std::nullopt,
         std::nullopt},
        {R"({"requestId":"r","session":{"id":"session-0123456789","epoch":0}})", "r", std::nullopt},
    };
    // A bad part does not spoil the other: "a.b" is refused as requestId while its session
    // survives, and epoch 0 costs the session but not the requestId "r".
    for (const auto& c : cases) {
        const SalvagedIdentity identity = salvageIdentity(*parseJson(c.text));
        EXPECT_EQ(identity.requestId, c.requestId) << c.text;
        EXPECT_EQ(identity.session, c.session) << c.text;
    }
    // 64 characters is the longest requestId accepted; at 65 it is dropped, not shortened.
    const JsonValue longId = JsonValue::object({{"requestId", std::string(65, 'r')}});
    EXPECT_FALSE(salvageIdentity(longId).requestId);
    const JsonValue longestId = JsonValue::object({{"requestId", std::string(64, 'r')}});
    EXPECT_EQ(salvageIdentity(longestId).requestId, std::string(64, 'r'));
}

} // namespace
} // namespace pellarin
