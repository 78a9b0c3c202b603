#include "host/session/Base64.h"

#include <gtest/gtest.h>
#include <string>

namespace pellarin {
namespace {

std::string text(const std::optional<Bytes>& bytes) {
    return bytes ? std::string(bytes->begin(), bytes->end()) : "<nothing>";
}

TEST(Base64, DecodesStrictStandardBase64) {
    const struct {
        std::string encoded;
        std::string decoded;
    } cases[] = {
        {"", ""},
        {"Zg==", "f"},
        {"Zm8=", "fo"},
        {"Zm9v", "foo"},
        {"Zm9vYg==", "foob"},
        {"Zm9vYmE=", "fooba"},
        {"Zm9vYmFy", "foobar"},
        {"+/+/", "\xfb\xff\xbf"},
        {"AA==", std::string(1, '\0')},
        {"AB==", std::string(1, '\0')}, // spare bits are not checked
        {"AAA=", std::string(2, '\0')},
        {"TWFu", "Man"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text(decodeBase64(c.encoded)), c.decoded) << c.encoded;
    }
}

TEST(Base64, RefusesEverythingElse) {
    const char* refused[] = {
        "A",        "AA",       "AAA",
        "AAAAA", // length not a multiple of 4
        "AA=A",     "A===",     "====",
        "=AAA",                                     // "=" only as final padding, at most two
        "Zm9v\n",   "Zm 9",     "Zm9v Zm9v",        // no white space
        "Zm-_",     "Zm9v*AAA", "\x80\x80\x80\x80", // no URL-safe or other characters
        "AA==AA==",
    };
    for (const char* encoded : refused) {
        EXPECT_FALSE(decodeBase64(encoded).has_value()) << encoded;
    }
}

TEST(Base64, LongTextsDecodeWholeAndExactly) {
    std::string bytes;
    for (int i = 0; i < 3 * 1000 + 2; ++i) {
        bytes += static_cast<char>((i * 131 + 7) & 0xFF);
    }
    static constexpr char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string encoded;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        unsigned v = 0;
        for (std::size_t k = 0; k < 3; ++k) {
            v = (v << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
        }
        for (std::size_t k = 0; k < 4; ++k) {
            encoded += k <= n ? alphabet[(v >> (18 - 6 * k)) & 0x3F] : '=';
        }
    }
    EXPECT_EQ(text(decodeBase64(encoded)), bytes);
    encoded[encoded.size() / 2] = '.';
    EXPECT_FALSE(decodeBase64(encoded).has_value()) << "one bad character anywhere";
}

} // namespace
} // namespace pellarin
