#include "host/session/Base64.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace pellarin {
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

} // namespace

std::optional<Bytes> decodeBase64(std::string_view text) {
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    std::size_t pad = 0;
    while (pad < 2 && pad < text.size() && text[text.size() - 1 - pad] == '=') {
        ++pad;
    }
    if (text.empty()) {
        return Bytes{};
    }
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t fullQuads = text.size() / 4 - (pad > 0 ? 1 : 0);
    Bytes out(text.size() / 4 * 3 + 2); // spare bytes let every step store whole words
    std::uint8_t* to = out.data();
    std::uint32_t seen = 0;
    std::size_t i = 0;
    // Two groups a step: six bytes go out in one eight-byte store (two spare bytes at the end).
    for (; i + 2 <= fullQuads; i += 2, in += 8, to += 6) {
        const std::uint64_t first = decodeQuad(in);
        const std::uint64_t second = decodeQuad(in + 4);
        seen |= static_cast<std::uint32_t>(first | second);
        const std::uint64_t six = first | (second << 24);
        std::memcpy(to, &six, 8);
    }
    for (; i < fullQuads; ++i, in += 4, to += 3) {
        const std::uint32_t group = decodeQuad(in);
        seen |= group;
        std::memcpy(to, &group, 4);
    }
    if (pad > 0) {
        // The last group: its "=" read as 'A' adds only zero bits, and those bits are dropped.
        const unsigned char last[4] = {in[0], in[1],
                                       pad == 2 ? static_cast<unsigned char>('A') : in[2], 'A'};
        const std::uint32_t group = decodeQuad(last);
        seen |= group;
        std::memcpy(to, &group, 4);
        to += 3 - pad;
    }
    if ((seen & badBit) != 0) {
        return std::nullopt;
    }
    out.resize(static_cast<std::size_t>(to - out.data()));
    return out;
}

} // namespace pellarin
