/*
 * Runs the Base64 decoder through its scalar and AVX2 paths, each into a separate buffer and over
 * its own input, and expects the same results. The fixture's decode hides the difference by
 * returning the bytes as a string, or the marker "<nothing>" for refused text. Expected values
 * come from fixed tables, from the plain encoder here, or from the scalar path as a reference.
 * Lengths are chosen around blocks of 32 characters, so that whole blocks, tails and padding are
 * all reached. The last test covers the public functions, which take no path.
 */
#include "host/protocol/Base64.h"

#include "host/protocol/Base64Paths.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace pellarin {
namespace {

using base64::Path;

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

struct Way {
    Path path;
    bool inPlace;
};

// The result becomes part of the test's name, where GoogleTest accepts only letters, digits and
// underscores.
std::string describe(const testing::TestParamInfo<Way>& info) {
    return std::string(info.param.path == Path::Avx2 ? "Avx2" : "Scalar") +
           (info.param.inPlace ? "InPlace" : "ToBuffer");
}

// Every table below runs through each path, into a separate buffer and over the text itself.
class Base64 : public testing::TestWithParam<Way> {
protected:
    // Skipping in SetUp keeps the test body from running, so AVX2 code is not entered on a CPU
    // without it.
    void SetUp() override {
        if (GetParam().path == Path::Avx2 && !base64::cpuHasAvx2()) {
            GTEST_SKIP() << "this CPU has no AVX2";
        }
    }

    // The text is taken by value because decoding in place overwrites it; callers go on using
    // their own copy.
    std::string decode(std::string text) const {
        if (GetParam().inPlace) {
            const auto written = base64::decode(GetParam().path, text,
                                                reinterpret_cast<unsigned char*>(text.data()));
            return written ? text.substr(0, *written) : "<nothing>";
        }
        // Three bytes for each group of four is the most a text can yield. Padding makes the real
        // count smaller, so the result is cut to the number of bytes reported.
        std::vector<unsigned char> out(text.size() / 4 * 3 + base64::outSlack);
        const auto written = base64::decode(GetParam().path, text, out.data());
        return written ? std::string(out.begin(), out.begin() + static_cast<long>(*written))
                       : "<nothing>";
    }
};

INSTANTIATE_TEST_SUITE_P(EveryWay, Base64,
                         testing::Values(Way{Path::Scalar, false}, Way{Path::Scalar, true},
                                         Way{Path::Avx2, false}, Way{Path::Avx2, true}),
                         describe);

std::string encode(const std::string& bytes) {
    std::string encoded;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        unsigned v = 0;
        for (std::size_t k = 0; k < 3; ++k) {
            // Missing bytes count as zero. "f" gives v = 0x660000, whose top two groups of six
            // bits are 25 and 32, hence "Zg"; the remaining k are above n = 1 and become "==".
            v = (v << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
        }
        for (std::size_t k = 0; k < 4; ++k) {
            encoded += k <= n ? alphabet[(v >> (18 - 6 * k)) & 0x3F] : '=';
        }
    }
    return encoded;
}

std::string repeated(std::string_view piece, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) {
        text += piece;
    }
    return text;
}

std::string patternBytes(std::size_t size) {
    std::string bytes;
    for (std::size_t i = 0; i < size; ++i) {
        // As 131 is odd, the low byte takes all 256 values before it repeats: 7, 138, 13 and so
        // on. A lost or moved block therefore shows up.
        bytes += static_cast<char>((i * 131 + 7) & 0xFF);
    }
    return bytes;
}

TEST_P(Base64, DecodesStrictStandardBase64) {
    // The alphabet in order is the values 0 to 63, six bits each.
    std::string alphabetBytes;
    // Packs four consecutive values into three bytes: group 0 holds 0, 1, 2, 3, which is 0x001083
    // or the bytes 00 10 83. The 16 groups make 48 bytes.
    for (unsigned group = 0; group < 16; ++group) {
        const unsigned v =
            (4 * group) << 18 | (4 * group + 1) << 12 | (4 * group + 2) << 6 | (4 * group + 3);
        alphabetBytes += {static_cast<char>(v >> 16), static_cast<char>(v >> 8 & 0xFF),
                          static_cast<char>(v & 0xFF)};
    }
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
        // One and two whole blocks of 32, with and without a padded group after them.
        {std::string(32, '/'), std::string(24, '\xff')},
        {std::string(64, '+') + "AB==", repeated("\xfb\xef\xbe", 16) + std::string(1, '\0')},
        {std::string(alphabet) + alphabet + "AAA=",
         alphabetBytes + alphabetBytes + std::string(2, '\0')},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decode(c.encoded), c.decoded) << c.encoded;
    }
}

TEST_P(Base64, RefusesEverythingElse) {
    const std::string block(32, 'A');
    // Texts such as "Zm 9", "Zm-_" and "Zm9v*AAA" have a valid length, so only the check of the
    // characters can refuse them.
    const std::string refused[] = {
        "A",
        "AA",
        "AAA",
        "AAAAA", // length not a multiple of 4
        "AA=A",
        "A===",
        "====",
        "=AAA", // "=" only as final padding, at most two
        "Zm9v\n",
        "Zm 9",
        "Zm9v Zm9v", // no white space
        "Zm-_",
        "Zm9v*AAA",
        "\x80\x80\x80\x80", // no URL-safe or other characters
        "AA==AA==",
        block + "AA==" + block, // "=" inside, and a whole block after it
        block + block + "AAA=A===",
    };
    for (const std::string& encoded : refused) {
        EXPECT_EQ(decode(encoded), "<nothing>") << encoded;
    }
}

TEST_P(Base64, LongTextsDecodeWholeAndExactly) {
    // The sizes leave remainders 2, 1 and 0 when divided by 3, so the text ends in "=", "==" or no
    // padding. 24000 bytes encode to 32000 characters, exactly 1000 blocks of 32.
    for (const std::size_t size : {3000u + 2u, 3000u + 1u, 3000u, 24u * 1000u}) {
        const std::string bytes = patternBytes(size);
        std::string encoded = encode(bytes);
        EXPECT_EQ(decode(encoded), bytes) << size;
        encoded[encoded.size() / 2] = '.';
        EXPECT_EQ(decode(encoded), "<nothing>") << "one bad character anywhere, " << size;
    }
}

// 72 characters: two whole blocks of 32 and a tail of two groups, the last one padded.
TEST_P(Base64, JudgesEveryByteAtEveryPosition) {
    // 52 bytes are 17 full groups and one byte over, hence 18 groups of four characters with "=="
    // at the end.
    const std::string bytes = patternBytes(52);
    const std::string good = encode(bytes);
    ASSERT_EQ(good.size(), 72u);
    ASSERT_EQ(good.substr(70), "==");
    const std::string_view letters(alphabet);
    for (int byte = 0; byte < 256; ++byte) {
        const char c = static_cast<char>(byte);
        // The view ends before the array's terminating NUL, so byte 0 counts as invalid, as does
        // "=".
        const bool valid = letters.find(c) != std::string_view::npos;
        // Stops before the two padding characters, where a letter would change the length of the
        // result and not just its content.
        for (std::size_t at = 0; at < 70; ++at) {
            std::string text = good;
            text[at] = c;
            const std::string decoded = decode(text);
            EXPECT_EQ(decoded == "<nothing>", !valid) << byte << " at " << at;
            if (valid) {
                // 54 is 72 / 4 * 3. Changing a letter changes the decoded bytes, so the scalar
                // path works out the expected ones anew for each text.
                std::vector<unsigned char> reference(54 + base64::outSlack);
                const auto written = base64::decode(Path::Scalar, text, reference.data());
                ASSERT_TRUE(written.has_value());
                EXPECT_EQ(decoded, std::string(reference.begin(), reference.begin() + 52))
                    << byte << " at " << at;
            }
        }
    }
}

TEST(Base64Api, DecodesIntoANewBufferOrOverTheText) {
    const std::string bytes = patternBytes(1000);
    const auto decoded = decodeBase64(encode(bytes));
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(std::string(decoded->begin(), decoded->end()), bytes);

    std::string text = encode(bytes);
    ASSERT_TRUE(decodeBase64InPlace(text));
    // On success the string also shrinks to the decoded length, since the comparison covers its
    // size.
    EXPECT_EQ(text, bytes);
    std::string refused = "Zm9v*AAA";
    EXPECT_FALSE(decodeBase64InPlace(refused));
    EXPECT_FALSE(decodeBase64("Zm9").has_value());
}

} // namespace
} // namespace pellarin
