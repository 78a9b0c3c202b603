#include "host/protocol/FrameEncoding.h"

namespace pellarin {

std::string encodeFrame(std::string_view payload) {
    const auto length = static_cast<std::uint32_t>(payload.size());
    std::string frame;
    frame.reserve(frameLengthBytes + payload.size());
    for (int shift = 0; shift < 32; shift += 8) {
        frame += static_cast<char>((length >> shift) & 0xFF);
    }
    frame += payload;
    return frame;
}

std::uint32_t decodeFrameLength(std::string_view prefix) {
    std::uint32_t length = 0;
    for (std::size_t i = frameLengthBytes; i-- > 0;) {
        length = (length << 8) | static_cast<unsigned char>(prefix[i]);
    }
    return length;
}

} // namespace pellarin
