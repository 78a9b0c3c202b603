/*
 * Drives FrameDecoder with hand-made byte streams, in which each frame is a four-byte
 * little-endian length followed by that many bytes. The decoder keeps its place between calls to
 * feed, so a stream may arrive in pieces of whatever size, and several tests feed one decoder
 * repeatedly on purpose. describe turns the returned events into short lines, so that a whole
 * sequence is compared at once. Lengths fall into four classes: empty, delivered, skipped with an
 * Oversize event, and Corrupt, after which the decoder yields nothing more.
 */
#include "host/protocol/FrameDecoder.h"

#include "host/protocol/FrameEncoding.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace pellarin {
namespace {

// 24 MiB and 64 MiB, written out as numbers so that a changed limit in the decoder fails here.
// Both are inclusive: maxFrame is still delivered and maxSkippable still skipped.
constexpr std::uint64_t maxFrame = 25165824;
constexpr std::uint64_t maxSkippable = 67108864;

// Writes the lowest byte first, so 5 becomes 05 00 00 00. Unlike encodeFrame it can announce a
// length whose body is missing, partial or too large.
std::string prefix(std::uint32_t length) {
    std::string bytes;
    for (int shift = 0; shift < 32; shift += 8) {
        bytes += static_cast<char>((length >> shift) & 0xFF);
    }
    return bytes;
}

// A compact picture of events, so whole sequences compare in one assertion.
std::vector<std::string> describe(const std::vector<FrameEvent>& events) {
    std::vector<std::string> lines;
    for (const FrameEvent& event : events) {
        switch (event.kind) {
        case FrameEventKind::Message:
            lines.push_back("message " + std::to_string(event.length) + " " + event.payload);
            break;
        case FrameEventKind::Empty:
            lines.push_back("empty " + std::to_string(event.length));
            break;
        case FrameEventKind::Oversize:
            lines.push_back("oversize " + std::to_string(event.length));
            break;
        case FrameEventKind::Corrupt:
            lines.push_back("corrupt " + std::to_string(event.length));
            break;
        }
    }
    return lines;
}

// piece must not be zero, or the loop would not advance. The last piece may be shorter, as substr
// stops at the end of the stream.
std::vector<FrameEvent> feedInPieces(FrameDecoder& decoder, const std::string& stream,
                                     std::size_t piece) {
    std::vector<FrameEvent> events;
    for (std::size_t at = 0; at < stream.size(); at += piece) {
        for (FrameEvent& event : decoder.feed(std::string_view(stream).substr(at, piece))) {
            events.push_back(std::move(event));
        }
    }
    return events;
}

TEST(FrameDecoder, DeliversTheSameFramesHoweverTheStreamIsSplit) {
    const std::string stream = encodeFrame("{}") + prefix(0) + encodeFrame("{\"a\":\"b\"}") +
                               prefix(5) + "hello" + encodeFrame(std::string(300, 'x'));
    const std::vector<std::string> expected{"message 2 {}", "empty 0", "message 9 {\"a\":\"b\"}",
                                            "message 5 hello",
                                            "message 300 " + std::string(300, 'x')};
    // Pieces of 1, 2 and 3 bytes split the four-byte prefixes as well as the bodies; the last size
    // hands over the whole stream in one call.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{5},
                                    std::size_t{7}, stream.size()}) {
        FrameDecoder decoder;
        EXPECT_EQ(describe(feedInPieces(decoder, stream, piece)), expected) << "piece " << piece;
        EXPECT_FALSE(decoder.isMidFrame()) << "piece " << piece;
    }
}

TEST(FrameDecoder, EncodesAndReadsTheLengthLittleEndian) {
    // The explicit size is needed because the literal contains NUL bytes, at which the string
    // would otherwise end after "\x02".
    EXPECT_EQ(encodeFrame("{}"), std::string("\x02\x00\x00\x00{}", 6));
    // The three low bytes of 0x010203 differ, so a wrong byte order cannot go unnoticed.
    EXPECT_EQ(encodeFrame(std::string(0x010203, 'y')).substr(0, 4),
              std::string("\x03\x02\x01\x00", 4));
    FrameDecoder decoder;
    EXPECT_EQ(describe(decoder.feed(std::string("\x05\x00\x00\x00hello", 9))),
              std::vector<std::string>{"message 5 hello"});
}

TEST(FrameDecoder, DeliversTheLargestFrameAndSkipsOneByteMore) {
    FrameDecoder decoder;
    const std::string largest(maxFrame, 'L');
    const auto delivered = decoder.feed(prefix(maxFrame) + largest);
    ASSERT_EQ(delivered.size(), 1u);
    EXPECT_EQ(delivered[0].kind, FrameEventKind::Message);
    EXPECT_EQ(delivered[0].payload, largest);

    // The Oversize event comes with the prefix, before any of the skipped bytes arrive.
    EXPECT_EQ(describe(decoder.feed(prefix(maxFrame + 1))),
              std::vector<std::string>{"oversize 25165825"});
    EXPECT_TRUE(decoder.isMidFrame());
    const std::string skipped(maxFrame + 1, '{');
    // All but one of the announced bytes arrive here and must pass silently.
    EXPECT_TRUE(decoder.feed(std::string_view(skipped).substr(0, maxFrame)).empty());
    // The last skipped byte and a good frame come together. Skipping one byte too few or too many
    // would misread the next prefix, so this checks the count exactly.
    EXPECT_EQ(describe(decoder.feed(skipped.substr(maxFrame) + encodeFrame("{}"))),
              std::vector<std::string>{"message 2 {}"});
}

TEST(FrameDecoder, SkipsUpToTheSkippableLimitAndGivesUpAboveIt) {
    FrameDecoder skipping;
    EXPECT_EQ(describe(skipping.feed(prefix(maxSkippable))),
              std::vector<std::string>{"oversize 67108864"});

    FrameDecoder decoder;
    // The frame before the bad prefix is still delivered, while the one behind it in the same call
    // is not: after an implausible length there is no telling where the next frame starts.
    EXPECT_EQ(
        describe(decoder.feed(encodeFrame("{}") + prefix(maxSkippable + 1) + encodeFrame("{}"))),
        (std::vector<std::string>{"message 2 {}", "corrupt 67108865"}));
    // The corrupt state outlasts the call; even well-formed frames and empty ones yield no events
    // from then on.
    EXPECT_TRUE(decoder.feed(encodeFrame("{}")).empty());
    EXPECT_TRUE(decoder.feed(prefix(0)).empty());

    FrameDecoder largest;
    // The largest length a prefix can hold must be read as unsigned, as 4294967295 and not as -1.
    EXPECT_EQ(describe(largest.feed(prefix(0xFFFFFFFF))),
              std::vector<std::string>{"corrupt 4294967295"});
}

TEST(FrameDecoder, KnowsWhenItStandsInsideAFrame) {
    // Part of a prefix already counts as inside a frame. After a corrupt prefix the answer is
    // false, although no frame was completed, because the decoder waits for no further bytes.
    const struct {
        const char* name;
        std::string stream;
        bool midFrame;
    } cases[] = {
        {"nothing", "", false},
        {"one prefix byte", prefix(5).substr(0, 1), true},
        {"three prefix bytes", prefix(5).substr(0, 3), true},
        {"a prefix without body", prefix(5), true},
        {"inside a body", prefix(5) + "he", true},
        {"inside a skip", prefix(maxFrame + 1) + "xx", true},
        {"after a frame", encodeFrame("hello"), false},
        {"after an empty frame", prefix(0), false},
        {"after a corrupt prefix", prefix(maxSkippable + 1), false},
    };
    for (const auto& c : cases) {
        // Each row needs a new decoder, since bytes left over from the row before would shift the
        // frame boundaries.
        FrameDecoder decoder;
        decoder.feed(c.stream);
        EXPECT_EQ(decoder.isMidFrame(), c.midFrame) << c.name;
    }
}

} // namespace
} // namespace pellarin
