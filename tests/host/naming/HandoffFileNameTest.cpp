/*
 * Compares makeHandoffFileName with tables of suggestion, limit and exact result. The first table
 * covers cleaning, the extension, reserved device names and both length bounds; the second covers
 * where a cut may fall when a character consists of several code points. Rows share no state, and
 * a failing row prints its input and limit while the others still run. The limit counts UTF-16
 * units of the stem, with one kept free for an underscore, and a cap of 120 bytes applies besides.
 */
#include "host/naming/HandoffFileName.h"

#include <gtest/gtest.h>
#include <limits>
#include <string>

namespace pellarin {
namespace {

using namespace std::string_literals;

// The largest value stands for no limit; the cap of 120 bytes still applies, as the rows with 200
// letters show.
constexpr std::uint64_t noLimit = std::numeric_limits<std::uint64_t>::max();

std::string repeat(std::string_view piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) {
        out += piece;
    }
    return out;
}

TEST(HandoffFileName, DerivesSafeNamesFromSuggestions) {
    struct Case {
        std::string suggested;
        std::uint64_t limit;
        std::string expected;
    };
    const std::string syllable = "\xED\x95\x9C"; // U+D55C, 3 UTF-8 bytes
    // Two literals need care when edited. The one with the zero-width joiner is split so that the
    // hex escape does not take in the following "b", and it carries the s suffix because a plain
    // literal would end at the NUL. U+1D400 takes two UTF-16 units and four bytes, so limit 5
    // leaves room for two of them and the byte cap for 30.
    const Case cases[] = {
        {"", noLimit, "clip.mid"},
        {"///", noLimit, "clip.mid"},
        {". . .", noLimit, "clip.mid"},
        {".mid", noLimit, "clip.mid"},
        {"Verse 1.MID", noLimit, "Verse 1.mid"},
        {"song.midi", noLimit, "song.mid"},
        {"song.mid.mid", noLimit, "song.mid.mid"},
        {"song.MIDI.", noLimit, "song.mid"},
        {"a/b/c", noLimit, "c.mid"},
        {"folder/", noLimit, "folder.mid"},
        {"back\\slash", noLimit, "back-slash.mid"},
        {"two    words", noLimit, "two words.mid"},
        {"two \xC2\xA0\xE2\x80\x83words", noLimit, "two words.mid"}, // no-break and em spaces
        {"two\twords", noLimit, "twowords.mid"},
        {"con", noLimit, "_con.mid"},
        {"nul.backup", noLimit, "_nul.backup.mid"},
        {"Aux .txt", noLimit, "_Aux .txt.mid"},
        {"com1", noLimit, "_com1.mid"},
        {"com0", noLimit, "com0.mid"},
        {"LPT9", noLimit, "_LPT9.mid"},
        {"lpt\xC2\xB2", noLimit, "_lpt\xC2\xB2.mid"},
        {"console", noLimit, "console.mid"},
        {"Intro. ", noLimit, "Intro.mid"},
        {"..hidden", noLimit, "hidden.mid"},
        {"e\xCC\x81", noLimit, "\xC3\xA9.mid"}, // decomposed e and acute become U+00E9
        // NFC of U+0958 takes two units each, more than the first buffer holds.
        {repeat("\xE0\xA5\x98", 20), noLimit, repeat("\xE0\xA4\x95\xE0\xA4\xBC", 20) + ".mid"},
        {"what?: <x> | y", noLimit, "what-- -x- - y.mid"},
        {"\xE2\x82\xAC\xE2\x82\xAC \xF0\x9F\x98\x80 a--b \"*\"", noLimit, "-- - a--b ---.mid"},
        {"a\xE2\x80\x8D"
         "b\0z"s,
         noLimit, "abz.mid"}, // ZWJ and NUL dropped
        {"keep-_.,()[]#+'!&@=~x", noLimit, "keep-_.,()[]#+'!&@=~x.mid"},
        {repeat("a", 200), 121, repeat("a", 120) + ".mid"},
        {repeat("a", 200), noLimit, repeat("a", 120) + ".mid"},
        {repeat(syllable, 41), noLimit, repeat(syllable, 40) + ".mid"},
        {repeat("b", 20), 10, repeat("b", 9) + ".mid"},
        {"abcdefgh xyz", 10, "abcdefgh.mid"}, // the cut exposes a space
        {"con", 5, "_con.mid"},
        {"abc", 0, "clip.mid"},
        {repeat("\xF0\x9D\x90\x80", 31), 5, repeat("\xF0\x9D\x90\x80", 2) + ".mid"}, // U+1D400
        {repeat("\xF0\x9D\x90\x80", 31), noLimit, repeat("\xF0\x9D\x90\x80", 30) + ".mid"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(makeHandoffFileName(c.suggested, c.limit), c.expected)
            << "suggested '" << c.suggested << "', limit " << c.limit;
    }
}

TEST(HandoffFileName, CutsOnlyBetweenWholeClusters) {
    struct Case {
        std::string suggested;
        std::uint64_t limit;
        std::string expected;
    };
    // One cluster of three units and nine bytes. After "a", limit 4 allows three units and the
    // whole cluster goes; limit 5 allows four and all of it stays.
    const std::string oldSyllable = "\xEA\xA5\xA0\xE1\x85\xA1\xE1\x86\xA8"; // A960 1161 11A8
    const std::string xAcuteGrave = "x\xCC\x81\xCC\x80"; // no precomposed form: 3 units, 5 bytes
    // Both bounds are tried on each side of the edge. "ab" plus the cluster is 5 units, too many
    // for limit 5 but right for limit 6; 116 letters plus its 5 bytes make 121, one above the cap,
    // while 115 make exactly 120.
    const Case cases[] = {
        {"ab" + xAcuteGrave, 5, "ab.mid"},
        {"ab" + xAcuteGrave, 6, "ab" + xAcuteGrave + ".mid"},
        {repeat("a", 116) + xAcuteGrave, noLimit, repeat("a", 116) + ".mid"},
        {repeat("a", 115) + xAcuteGrave, noLimit, repeat("a", 115) + xAcuteGrave + ".mid"},
        // Archaic conjoining jamo have no precomposed syllable and stay one cluster of three.
        {"a" + oldSyllable, 4, "a.mid"},
        {"a" + oldSyllable, 5, "a" + oldSyllable + ".mid"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(makeHandoffFileName(c.suggested, c.limit), c.expected)
            << "suggested '" << c.suggested << "', limit " << c.limit;
    }
}

} // namespace
} // namespace pellarin
