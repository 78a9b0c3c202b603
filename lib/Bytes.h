// Byte buffers as the programs pass them around: clips, digests, random bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace pellarin {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

inline ByteView asBytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

} // namespace pellarin
