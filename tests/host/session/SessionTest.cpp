/*
 * Drives a session with request texts and raw frames, then checks its answers, its log and the
 * state it keeps. Tests of a bound session start with bind(), because a STATUS sent before any
 * HELLO gets NOT_READY. Within a test the order of steps matters: remembered identifiers, rate
 * records and log lines build up, so a request added in the middle can change what the later ones
 * get.
 */
#include "host/session/Session.h"

#include "lib/system/Sha256.h"
#include "pellarin/BuildSettings.h"
#include "tests/host/support/ProtocolText.h"
#include "tests/host/support/SessionFixture.h"

#include <gtest/gtest.h>

namespace pellarin {
namespace {

using namespace pellarin::testing;

// Lets the Base64 text or the digest disagree with the bytes, so that one check at a time can be
// made to fail. Whatever is passed as nullopt stays unset, and the clip identifier and generation
// keep the defaults of Clip.
Clip clipOf(Bytes bytes, std::optional<std::string> base64,
            std::optional<std::string> sha256 = std::nullopt) {
    Clip clip;
    clip.bytes = std::move(bytes);
    clip.base64 = std::move(base64);
    clip.sha256 = std::move(sha256);
    return clip;
}

using SessionTest = SessionFixture;

TEST_F(SessionTest, AnswersBeforeHelloShowTheRequestOrTheDefaultSession) {
    // Answers are compared as whole texts, so the alphabetical order of the members is part of
    // what is expected. Text that cannot be parsed has no identifier or session to echo, hence the
    // fixed ones here.
    EXPECT_EQ(ask("{not json"),
              R"({"code":"BAD_REQUEST","protocolVersion":"1.1","requestId":"unparsed",)"
              R"("session":{"epoch":1,"id":"unbound-session-0"},"type":"ERROR"})");
    // This request can be read, so the refusal echoes its own session and epoch 7 although nothing
    // is bound.
    EXPECT_EQ(ask(simple("STATUS", "status-1", 7)),
              R"({"code":"NOT_READY","protocolVersion":"1.1","requestId":"status-1",)"
              R"("session":{"epoch":7,"id":"session-0123456789abcdef"},"type":"ERROR"})");
    // A refused request was not remembered: the HELLO may use the same identifier.
    EXPECT_EQ(outcome(ask(hello("status-1"))), "HELLO_OK");
}

TEST_F(SessionTest, HelloBindsAndAnswersWithTheHelperAndPlatform) {
    EXPECT_EQ(ask(hello("hello-1")),
              R"({"capabilities":["file-handoff-1"],"helperVersion":")" PELLARIN_VERSION R"(",)"
              R"("platform":{"arch":"x86_64","os":"Windows","version":"10.0.19045"},)"
              R"("protocolVersion":"1.1","requestId":"hello-1",)"
              R"("session":{"epoch":1,"id":"session-0123456789abcdef"},"type":"HELLO_OK"})");
    // A repeated HELLO for the bound session succeeds as long as its request identifier is new;
    // the binding checked below stays the same.
    EXPECT_EQ(outcome(ask(hello("hello-2"))), "HELLO_OK");
    EXPECT_EQ(log.text(), "pellarin-native-host: hello\npellarin-native-host: hello\n");
    ASSERT_TRUE(session.bound().has_value());
    EXPECT_EQ(*session.bound(), (SessionRef{testSessionId, 1}));
}

TEST_F(SessionTest, AnotherEpochIsStaleForTheRestOfTheProcess) {
    bind();
    // The session identifier is the bound one and just the epoch differs, which is enough to
    // refuse a HELLO as well as a STATUS.
    for (const std::string& message : {hello("hello-2", 2), simple("STATUS", "status-1", 2)}) {
        const JsonValue answer = parsed(ask(message));
        EXPECT_EQ(text(answer, "code"), "STALE");
        EXPECT_EQ(number(*answer.find("session"), "epoch"), 1.0) << "shows the bound epoch";
    }
    // The stale messages did not disturb the binding: epoch 1 is still served.
    EXPECT_EQ(outcome(ask(simple("STATUS", "status-2"))), "STATUS");
}

TEST_F(SessionTest, RequestIdsAreRememberedForTheLast256) {
    bind();
    EXPECT_EQ(outcome(ask(simple("STATUS", "hello-1"))), "DUPLICATE_REQUEST");
    EXPECT_EQ(outcome(ask(simple("STATUS", "target"))), "STATUS");
    // Together with "target" these make 256 identifiers, the most that are remembered, so "target"
    // is now the oldest one left.
    for (int i = 0; i < 255; ++i) {
        ASSERT_TRUE(session.registerRequestId("newer-" + std::to_string(i)));
    }
    EXPECT_EQ(outcome(ask(simple("STATUS", "target"))), "DUPLICATE_REQUEST") << "255 newer";
    // The duplicate just refused must not have renewed the place of "target". Had it done so, this
    // one identifier would push out "newer-0" instead and the last STATUS would still be a
    // duplicate.
    ASSERT_TRUE(session.registerRequestId("newer-255"));
    EXPECT_EQ(outcome(ask(simple("STATUS", "target"))), "STATUS") << "256 newer push it out";
}

TEST_F(SessionTest, ArmCancelReleaseAndStatusAnswers) {
    bind();
    JsonValue arm = request("ARM", "arm-1");
    arm.set("preparedId", std::string(32, 'a'));
    arm.set("clipId", "clip-1");
    arm.set("generation", 1.0);
    arm.set("sha256", std::string(64, 'b'));
    // Nothing has been prepared, so ARM is refused, but after its identifier was registered. That
    // differs from a PREPARE with bad Base64, whose identifier stays free after the same code.
    EXPECT_EQ(outcome(ask(serializeJson(arm))), "BAD_REQUEST");
    EXPECT_EQ(outcome(ask(serializeJson(arm))), "DUPLICATE_REQUEST") << "ARM is remembered";

    // Cancelling a token that was never armed is no error: the answer echoes the token and tells
    // the difference through wasActive.
    JsonValue cancel = request("CANCEL", "cancel-1");
    cancel.set("token", "token-0123456789abcdefgh");
    const JsonValue cancelled = parsed(ask(serializeJson(cancel)));
    EXPECT_EQ(text(cancelled, "type"), "CANCELLED");
    EXPECT_EQ(text(cancelled, "token"), "token-0123456789abcdefgh");
    EXPECT_FALSE(cancelled.find("wasActive")->boolean);

    // No clip has this identifier, yet RELEASE succeeds and echoes it, so a caller may release
    // without knowing whether the clip is still held.
    JsonValue release = request("RELEASE", "release-1");
    release.set("preparedId", std::string(32, 'c'));
    const JsonValue released = parsed(ask(serializeJson(release)));
    EXPECT_EQ(text(released, "type"), "RELEASED");
    EXPECT_EQ(text(released, "preparedId"), std::string(32, 'c'));

    // Comparing the full text also shows that the requests above left nothing armed, prepared or
    // cached.
    const JsonValue status = parsed(ask(simple("STATUS", "status-1")));
    EXPECT_EQ(serializeJson(status),
              R"({"armed":false,"cache":{"bytes":0,"entries":0},"helperVersion":")" PELLARIN_VERSION
              R"(",)"
              R"("preparations":0,"protocolVersion":"1.1","requestId":"status-1",)"
              R"("session":{"epoch":1,"id":"session-0123456789abcdef"},"type":"STATUS"})");
}

TEST_F(SessionTest, ClipChecksGiveTheirCodes) {
    bind();
    const Bytes midi = minimalMidi();
    Bytes notMidi = midi;
    // Byte 25 is the last of the 26 bytes and belongs to the end-of-track event, so the length
    // stays right and the digest of this copy differs from that of midi.
    notMidi[25] = 0x01;
    // "AAA=" yields two bytes against a declared one, and the length is judged before the content,
    // which is not MIDI either. In "AB==" the B leaves the unused low four bits at 0001; they are
    // dropped, the result is the single byte 00, and the clip gets as far as the MIDI check.
    const struct {
        const char* name;
        Clip clip;
        const char* code;
    } cases[] = {
        {"AAA= for one byte decodes to two", clipOf({0}, "AAA="), "LENGTH_MISMATCH"},
        {"AA== is one byte, and not MIDI", clipOf({0}, "AA=="), "NOT_MIDI"},
        {"AB== decodes like AA==", clipOf({0}, "AB=="), "NOT_MIDI"},
        {"a digest of other bytes", clipOf(midi, std::nullopt, sha256Hex(notMidi)),
         "HASH_MISMATCH"},
        {"not a Standard MIDI File", clipOf(notMidi, std::nullopt), "NOT_MIDI"},
    };
    int n = 0;
    for (const auto& c : cases) {
        clock.advance(2.5); // a fresh rate window each time
        EXPECT_EQ(outcome(prepareClip("prepare-" + std::to_string(n++), c.clip)), c.code) << c.name;
    }
    // A refused clip must leave neither a preparation nor a store entry behind, and the log holds
    // just the line from bind().
    EXPECT_TRUE(session.preparations().empty());
    EXPECT_EQ(cache.usage().entries, 0u) << "the clip is written while it is checked";
    EXPECT_EQ(log.text(), "pellarin-native-host: hello\n");
}

// The Base64 text is judged (and decoded) with the request itself, before the session's own checks:
// a bad text is BAD_REQUEST even unbound or over the rate, and its identifier is not remembered.
TEST_F(SessionTest, BadBase64IsRefusedBeforeTheSessionsChecks) {
    const Clip bad = clipOf({0}, "AA*=");
    EXPECT_EQ(outcome(prepareClip("bad-1", bad)), "BAD_REQUEST") << "unbound";
    bind();
    EXPECT_EQ(outcome(prepareClip("bad-1", bad)), "BAD_REQUEST");
    EXPECT_EQ(outcome(prepareClip("bad-1", clipOf({0}, "AA=="))), "NOT_MIDI") << "not remembered";
    const Clip broken = clipOf({0}, "AAA=");
    // The NOT_MIDI clip above took the first of eight places in the rate window, so seven more
    // fill it. If the refused Base64 texts had counted, one of these would already be
    // RATE_LIMITED.
    for (int i = 1; i < 8; ++i) {
        ASSERT_EQ(outcome(prepareClip("count-" + std::to_string(i), broken)), "LENGTH_MISMATCH");
    }
    EXPECT_EQ(outcome(prepareClip("bad-2", bad)), "BAD_REQUEST") << "over the rate";
    EXPECT_EQ(outcome(prepareClip("count-8", broken)), "RATE_LIMITED") << "the window was full";
}

TEST_F(SessionTest, RateWindowCountsPreparesAndDeclaredBytes) {
    bind();
    const Clip broken = clipOf({0}, "AAA=");
    // The eight admissions fall at 0.0, 0.1 and so on up to 0.7 s, and the clock stands at 0.8 s
    // afterwards.
    for (int i = 0; i < 8; ++i) {
        ASSERT_EQ(outcome(prepareClip("count-" + std::to_string(i), broken)), "LENGTH_MISMATCH");
        clock.advance(0.1);
    }
    EXPECT_EQ(outcome(prepareClip("count-8", broken)), "RATE_LIMITED") << "failed ones count too";
    // Only the admission at 0.0 s expires, which frees one place: count-9 takes it and count-10 is
    // refused. The refused count-8 must not have used a place, or count-9 would fail too. The 1e-9
    // covers the rounding of the repeated 0.1 steps.
    clock.advance(2.0 - 0.8 + 1e-9); // the first admission is now just over 2.0 s old
    EXPECT_EQ(outcome(prepareClip("count-9", broken)), "LENGTH_MISMATCH");
    EXPECT_EQ(outcome(prepareClip("count-10", broken)), "RATE_LIMITED");

    // The jump expires every earlier record, and adding 2.0 to 5000.0 is exact in a double, so the
    // age limit can be tested right at its edge.
    clock.monotonic = 5000.0; // exact sums below
    EXPECT_TRUE(session.admitPrepare(16777216));
    EXPECT_TRUE(session.admitPrepare(16777216));
    EXPECT_TRUE(session.admitPrepare(16777216)) << "together exactly 48 MiB";
    // Three of the eight places are used, so it is the byte sum that refuses this single byte.
    EXPECT_FALSE(session.admitPrepare(1));
    clock.advance(2.0);
    EXPECT_TRUE(session.admitPrepare(1)) << "a record exactly 2.0 s old is dropped";
}

TEST_F(SessionTest, FramesOfNoMessage) {
    bind();
    for (const FrameEventKind kind : {FrameEventKind::Empty, FrameEventKind::Oversize}) {
        // Both kinds carry the same length, so the code in the answer has to follow from the kind
        // of the frame.
        const std::vector<std::string> answers = session.handleFrame({kind, "", 25165825});
        ASSERT_EQ(answers.size(), 1u);
        const JsonValue answer = parsed(answers[0]);
        EXPECT_EQ(text(answer, "code"),
                  kind == FrameEventKind::Empty ? "BAD_REQUEST" : "TOO_LARGE");
        EXPECT_EQ(text(answer, "requestId"), "unparsed");
    }
}

} // namespace
} // namespace pellarin
