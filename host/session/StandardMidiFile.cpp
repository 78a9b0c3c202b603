/*
 * Walks a clip chunk by chunk from the 14-byte header to its last byte, rejecting it at the first
 * broken rule. The header's track count must equal the number of track chunks found.
 */
#include "host/session/StandardMidiFile.h"

#include <cstring>

namespace pellarin {
namespace {

std::uint32_t bigEndian32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           p[3];
}

std::uint16_t bigEndian16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

// A track's data ends with the end-of-track meta event FF 2F 00.
bool endsWithEndOfTrack(const std::uint8_t* trackData, std::uint64_t length) {
    static constexpr std::uint8_t endOfTrack[3] = {0xFF, 0x2F, 0x00};
    // The length test comes first, so the pointer never steps back before the track's data.
    return length >= 3 && std::memcmp(trackData + (length - 3), endOfTrack, 3) == 0;
}

} // namespace

bool isStandardMidiFile(ByteView bytes, std::uint64_t maxBytes) {
    const std::size_t n = bytes.size();
    if (n < 14 || n > maxBytes) {
        return false;
    }
    const std::uint8_t* data = bytes.data();
    if (std::memcmp(data, "MThd", 4) != 0 || bigEndian32(data + 4) != 6) {
        return false;
    }
    const std::uint16_t format = bigEndian16(data + 8);
    const std::uint16_t tracks = bigEndian16(data + 10);
    const std::uint16_t division = bigEndian16(data + 12);
    // Format 0 must declare exactly one track; formats 1 and 2 need at least one.
    if (format > 2 || tracks == 0 || (format == 0 && tracks != 1) || division == 0) {
        return false;
    }
    std::size_t offset = 14;
    std::uint64_t trackChunks = 0;
    while (offset < n) {
        if (n - offset < 8) {
            return false;
        }
        const std::uint64_t length = bigEndian32(data + offset + 4);
        // Subtracting from n cannot wrap, since at least 8 bytes remain. In a 26-byte file with a
        // chunk at 14, the length may be at most 4.
        if (length > n - offset - 8) {
            return false;
        }
        if (std::memcmp(data + offset, "MTrk", 4) == 0) {
            if (!endsWithEndOfTrack(data + offset + 8, length)) {
                return false;
            }
            ++trackChunks;
        }
        // Chunks of other types are skipped by their length and not counted.
        offset += 8 + static_cast<std::size_t>(length);
    }
    return trackChunks == tracks;
}

} // namespace pellarin
