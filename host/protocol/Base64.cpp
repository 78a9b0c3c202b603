#include "host/protocol/Base64.h"

#include "host/protocol/Base64Paths.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace pellarin {
namespace base64 {
namespace {

constexpr std::uint8_t invalid = 0xFF;
constexpr std::uint32_t badBit = 0x01000000; // outside the three output bytes

constexpr std::uint8_t sextet(unsigned char c) {
    if (c >= 'A' && c <= 'Z') {
        return static_cast<std::uint8_t>(c - 'A');
    }
    if (c >= 'a' && c <= 'z') {
        return static_cast<std::uint8_t>(c - 'a' + 26);
    }
    if (c >= '0' && c <= '9') {
        return static_cast<std::uint8_t>(c - '0' + 52);
    }
    if (c == '+') {
        return 62;
    }
    if (c == '/') {
        return 63;
    }
    return invalid;
}

// One table per position of a four-character group. OR-ing the four entries gives the group's
// three bytes in memory order (little-endian), and any invalid character sets badBit.
struct QuadTables {
    std::array<std::uint32_t, 256> position[4];

    constexpr QuadTables() : position{} {
        for (unsigned c = 0; c < 256; ++c) {
            const std::uint32_t v = sextet(static_cast<unsigned char>(c));
            if (v == invalid) {
                for (auto& table : position) {
                    table[c] = badBit;
                }
                continue;
            }
            position[0][c] = v << 2;
            position[1][c] = (v >> 4) | ((v & 0x0F) << 12);
            position[2][c] = ((v >> 2) << 8) | ((v & 0x03) << 22);
            position[3][c] = v << 16;
        }
    }
};

constexpr QuadTables tables;

std::uint32_t decodeQuad(const unsigned char* in) {
    return tables.position[0][in[0]] | tables.position[1][in[1]] | tables.position[2][in[2]] |
           tables.position[3][in[3]];
}

// Decodes whole groups; every store lies behind the next unread character, so out may be in.
bool decodeQuadsScalar(const unsigned char* in, std::size_t quads, unsigned char* out) {
    std::uint32_t seen = 0;
    std::size_t i = 0;
    // Two groups a step: six bytes go out in one eight-byte store (two spare bytes at the end).
    for (; i + 2 <= quads; i += 2, in += 8, out += 6) {
        const std::uint64_t first = decodeQuad(in);
        const std::uint64_t second = decodeQuad(in + 4);
        seen |= static_cast<std::uint32_t>(first | second);
        const std::uint64_t six = first | (second << 24);
        std::memcpy(out, &six, 8);
    }
    for (; i < quads; ++i, in += 4, out += 3) {
        const std::uint32_t group = decodeQuad(in);
        seen |= group;
        std::memcpy(out, &group, 4);
    }
    return (seen & badBit) == 0;
}

} // namespace

bool cpuHasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2") != 0;
    return has;
}

std::optional<std::size_t> decode(Path path, std::string_view text, unsigned char* out) {
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    std::size_t pad = 0;
    while (pad < 2 && pad < text.size() && text[text.size() - 1 - pad] == '=') {
        ++pad;
    }
    if (text.empty()) {
        return 0;
    }
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t fullQuads = text.size() / 4 - (pad > 0 ? 1 : 0);
    std::size_t done = 0; // groups
    if (path == Path::Avx2) {
        const std::size_t blocks = fullQuads / 8;
        if (!decodeBlocksAvx2(in, blocks, out)) {
            return std::nullopt;
        }
        done = blocks * 8;
    }
    if (!decodeQuadsScalar(in + 4 * done, fullQuads - done, out + 3 * done)) {
        return std::nullopt;
    }
    std::size_t written = 3 * fullQuads;
    if (pad > 0) {
        // The last group: its "=" read as 'A' adds only zero bits, and those bits are dropped.
        const unsigned char* at = in + 4 * fullQuads;
        const unsigned char last[4] = {at[0], at[1],
                                       pad == 2 ? static_cast<unsigned char>('A') : at[2], 'A'};
        const std::uint32_t group = decodeQuad(last);
        if ((group & badBit) != 0) {
            return std::nullopt;
        }
        std::memcpy(out + written, &group, 4);
        written += 3 - pad;
    }
    return written;
}

} // namespace base64

namespace {

base64::Path fastestPath() {
    return base64::cpuHasAvx2() ? base64::Path::Avx2 : base64::Path::Scalar;
}

} // namespace

std::optional<Bytes> decodeBase64(std::string_view text) {
    Bytes out(text.size() / 4 * 3 + base64::outSlack);
    const std::optional<std::size_t> written = base64::decode(fastestPath(), text, out.data());
    if (!written) {
        return std::nullopt;
    }
    out.resize(*written);
    return out;
}

bool decodeBase64InPlace(std::string& text) {
    const std::optional<std::size_t> written =
        base64::decode(fastestPath(), text, reinterpret_cast<unsigned char*>(text.data()));
    if (!written) {
        return false;
    }
    text.resize(*written);
    return true;
}

} // namespace pellarin
