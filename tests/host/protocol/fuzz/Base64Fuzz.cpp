// The vectorised Base64 path must agree with the scalar one on every text: the same verdict, the
// same bytes, into a buffer and over the text itself. Raw input
// rarely forms long valid texts, so each input is also folded mostly onto the alphabet. At start,
// every byte is tried at every position of texts of one and two whole blocks (32 and 64
// characters) with a padded group after them.
#include "host/protocol/Base64Paths.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

using pellarin::base64::Path;

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char strays[] = {'=', '\n', ' ', '-', '_', '.', '\0', '\x80', '\xff', '\x7f'};

std::optional<std::string> decodeToBuffer(Path path, std::string_view text) {
    std::vector<unsigned char> out(text.size() / 4 * 3 + pellarin::base64::outSlack);
    const auto written = pellarin::base64::decode(path, text, out.data());
    if (!written) {
        return std::nullopt;
    }
    return std::string(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(*written));
}

std::optional<std::string> decodeInPlace(Path path, std::string text) {
    const auto written =
        pellarin::base64::decode(path, text, reinterpret_cast<unsigned char*>(text.data()));
    if (!written) {
        return std::nullopt;
    }
    text.resize(*written);
    return text;
}

void compare(std::string_view text) {
    const auto reference = decodeToBuffer(Path::Scalar, text);
    if (decodeToBuffer(Path::Avx2, text) != reference ||
        decodeInPlace(Path::Avx2, std::string(text)) != reference ||
        decodeInPlace(Path::Scalar, std::string(text)) != reference) {
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!pellarin::base64::cpuHasAvx2()) {
        return 0;
    }
    for (const std::size_t blocks : {1u, 2u}) {
        std::string good;
        for (std::size_t i = 0; i < 32 * blocks; ++i) {
            good += alphabet[(i * 37 + 11) % 64];
        }
        good += "QQ==";
        for (std::size_t at = 0; at < good.size(); ++at) {
            for (int byte = 0; byte < 256; ++byte) {
                std::string text = good;
                text[at] = static_cast<char>(byte);
                compare(text);
            }
        }
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (!pellarin::base64::cpuHasAvx2()) {
        return 0;
    }
    const std::string_view raw(reinterpret_cast<const char*>(data), size);
    compare(raw);
    std::string folded;
    for (const std::uint8_t byte : std::span<const std::uint8_t>(data, size)) {
        folded += byte < 0xF6 ? alphabet[byte & 63] : strays[byte - 0xF6];
    }
    compare(folded);
    return 0;
}
