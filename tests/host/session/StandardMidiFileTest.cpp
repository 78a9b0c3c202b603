/*
 * Builds small MIDI files byte by byte and checks which of them isStandardMidiFile accepts, then
 * runs it over real files from two folders. The broken files are mostly the minimal file with one
 * thing wrong, so that a refusal points at a single rule. Several tests patch fixed offsets in
 * that file and depend on its exact layout.
 */
#include "host/session/StandardMidiFile.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

namespace pellarin {
namespace {

// 16 MiB, far above the built files, so that size decides nothing except where a test passes a
// smaller bound.
constexpr std::uint64_t maxClipBytes = 16777216;

// Takes exactly four characters of the type, without the terminator, then the length with its high
// byte first: four data bytes give 00 00 00 04.
Bytes chunk(const char* type, const Bytes& data) {
    Bytes out(type, type + 4);
    const auto n = static_cast<std::uint32_t>(data.size());
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(static_cast<std::uint8_t>(n >> shift));
    }
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

// The three fields are 16 bits wide, high byte first, so 480 becomes 01 E0. The whole chunk is 14
// bytes: type, length and six bytes of data.
Bytes header(std::uint16_t format, std::uint16_t tracks, std::uint16_t division) {
    return chunk("MThd",
                 {static_cast<std::uint8_t>(format >> 8), static_cast<std::uint8_t>(format),
                  static_cast<std::uint8_t>(tracks >> 8), static_cast<std::uint8_t>(tracks),
                  static_cast<std::uint8_t>(division >> 8), static_cast<std::uint8_t>(division)});
}

// Delta time 0, then the end-of-track event FF 2F 00. It has to stay above minimal, which copies
// it while the globals are initialised in the order of their definition.
const Bytes endOfTrack{0x00, 0xFF, 0x2F, 0x00};

Bytes join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// The smallest file: header (format 0, one track, 96 ticks) and one 4-byte track.
const Bytes minimal = join({header(0, 1, 96), chunk("MTrk", endOfTrack)});

TEST(StandardMidiFile, AcceptsTheMinimalFileAndItsVariants) {
    // 14 bytes of header, 8 of track type and length, 4 of events. Offsets 7, 21 and 25 used below
    // rest on this.
    EXPECT_EQ(minimal.size(), 26u);
    // The foreign chunk does not count towards the two tracks. In the division E728 the high byte
    // is -25, for 25 frames a second, and the low byte gives 40 ticks a frame. That file's track
    // is the bare end event without a delta time, and still passes.
    const struct {
        const char* name;
        Bytes file;
    } accepted[] = {
        {"minimal", minimal},
        {"format 1, two tracks and a foreign chunk between them",
         join({header(1, 2, 480), chunk("MTrk", endOfTrack), chunk("XFIH", {1, 2, 3}),
               chunk("MTrk", {0x00, 0x90, 0x3C, 0x40, 0x00, 0xFF, 0x2F, 0x00})})},
        {"format 2, SMPTE division",
         join({header(2, 1, 0xE728), chunk("MTrk", {0xFF, 0x2F, 0x00})})},
    };
    for (const auto& c : accepted) {
        EXPECT_TRUE(isStandardMidiFile(c.file, maxClipBytes)) << c.name;
    }
}

TEST(StandardMidiFile, RefusesBrokenFiles) {
    Bytes lastByteChanged = minimal;
    lastByteChanged[25] = 0x01; // the 00 of FF 2F 00
    Bytes headerLength7 = minimal;
    // The low byte of the header's length, which must be 6.
    headerLength7[7] = 7;
    Bytes notMthd = minimal;
    notMthd[0] = 'm';
    const struct {
        const char* name;
        Bytes file;
    } refused[] = {
        {"track end changed", lastByteChanged},
        {"header length 7", headerLength7},
        {"not MThd", notMthd},
        {"division 0", join({header(0, 1, 0), chunk("MTrk", endOfTrack)})},
        {"format 0 with 2 tracks",
         join({header(0, 2, 96), chunk("MTrk", endOfTrack), chunk("MTrk", endOfTrack)})},
        {"format 3", join({header(3, 1, 96), chunk("MTrk", endOfTrack)})},
        {"no tracks", join({header(1, 0, 96)})},
        {"a track more than the header says", join({minimal, chunk("MTrk", endOfTrack)})},
        {"a track fewer", join({header(1, 2, 96), chunk("MTrk", endOfTrack)})},
        {"track shorter than its end event", join({header(0, 1, 96), chunk("MTrk", {0x2F, 0x00})})},
        {"chunk length past the end",
         [] {
             Bytes file = minimal;
             // The track now claims five bytes where four are left, so it would end one byte past
             // the file.
             file[21] = 5;
             return file;
         }()},
        {"13 bytes", Bytes(minimal.begin(), minimal.begin() + 13)},
    };
    for (const auto& c : refused) {
        EXPECT_FALSE(isStandardMidiFile(c.file, maxClipBytes)) << c.name;
    }
    // Up to seven bytes cannot hold the type and length of another chunk, so they must be refused
    // and not skipped as a foreign one.
    for (std::size_t stray = 1; stray <= 7; ++stray) {
        Bytes file = minimal;
        file.insert(file.end(), stray, 0x00);
        EXPECT_FALSE(isStandardMidiFile(file, maxClipBytes)) << stray << " stray bytes";
    }
    // The bound is inclusive: 26 bytes pass at 26 and fail at 25.
    EXPECT_FALSE(isStandardMidiFile(minimal, 25)) << "over the size bound";
    EXPECT_TRUE(isStandardMidiFile(minimal, 26));
}

std::filesystem::path hostPath(const char* unixPath) {
#ifdef _WIN32
    std::string path = std::string("Z:") + unixPath;
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
#else
    return unixPath;
#endif
}

Bytes readFile(const std::filesystem::path& path) {
    // Binary mode keeps Windows from translating line ends inside the MIDI data. A file that
    // cannot be opened reads as empty.
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

// Files written by other programs: Debian's openmsx music set and csvmidi's output.
TEST(StandardMidiFile, AcceptsRealFilesWrittenByOthers) {
    int checked = 0;
    for (const char* folder : {PELLARIN_OPENMSX_DIR, PELLARIN_CSVMIDI_DIR}) {
        int inFolder = 0;
        for (const auto& item : std::filesystem::directory_iterator(hostPath(folder))) {
            // The comparison is case-sensitive, so a name ending in ".MID" is passed over.
            if (item.path().extension() != ".mid") {
                continue;
            }
            const Bytes file = readFile(item.path());
            EXPECT_TRUE(isStandardMidiFile(file, maxClipBytes)) << item.path();
            ++inFolder;
        }
        // Counted for each folder, so that an empty one is noticed even when the other has enough
        // files for the total below.
        EXPECT_GT(inFolder, 0) << "no .mid files in " << folder;
        checked += inFolder;
    }
    EXPECT_GE(checked, 31 + 3);
}

} // namespace
} // namespace pellarin
