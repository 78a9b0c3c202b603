// The portable builds (tests and fuzzers) have no BCrypt; they take the same digest from OpenSSL.
#include "lib/system/Sha256.h"
#include "lib/text/Hex.h"

#include <array>
#include <openssl/evp.h>

namespace pellarin {

std::string sha256Hex(ByteView bytes) {
    std::array<std::uint8_t, 32> digest{};
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest.data(), &length, EVP_sha256(), nullptr) !=
            1 ||
        length != digest.size()) {
        return {};
    }
    return toHex(digest);
}

} // namespace pellarin
