#include "host/protocol/FrameEncoding.h"

#include <cstdint>

namespace pellarin {

std::string encodeFrame(std::string_view payload) {
    const auto length = static_cast<std::uint32_t>(payload.size());
    std::string frame;
    frame.reserve(4 + payload.size());
    for (int shift = 0; shift < 32; shift += 8) {
        frame += static_cast<char>((length >> shift) & 0xFF);
    }
    frame += payload;
    return frame;
}

} // namespace pellarin
