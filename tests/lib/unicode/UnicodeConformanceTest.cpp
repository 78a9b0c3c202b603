// Unicode's own conformance files, read from the Unicode Character Database at test time: every
// line must pass.
#include "lib/text/Utf.h"
#include "lib/unicode/GraphemeBreakIterator.h"
#include "lib/unicode/Normalizer.h"
#include "tests/lib/unicode/UnicodeTestSupport.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace pellarin::unicode {
namespace {

std::vector<std::string> readLines(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::u32string parseCodePoints(const std::string& field) {
    std::istringstream in(field);
    std::u32string out;
    for (std::string hex; in >> hex;) {
        out += static_cast<char32_t>(std::stoul(hex, nullptr, 16));
    }
    return out;
}

std::u32string nfc(const std::u32string& text) {
    return codePointsFromUtf16(normalizeToNfc(utf16FromCodePoints(text)));
}

TEST(UnicodeConformance, NormalizationTestNfcInvariants) {
    const auto lines = readLines(PELLARIN_NORMALIZATION_TEST);
    ASSERT_GT(lines.size(), 10000u) << "missing " << PELLARIN_NORMALIZATION_TEST;
    std::vector<bool> listedInPart1(0x110000);
    bool inPart1 = false;
    std::size_t checked = 0;
    for (const std::string& line : lines) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        if (line[0] == '@') {
            inPart1 = line.rfind("@Part1", 0) == 0;
            continue;
        }
        std::vector<std::u32string> c;
        std::istringstream fields(line);
        for (std::string field; c.size() < 5 && std::getline(fields, field, ';');) {
            c.push_back(parseCodePoints(field));
        }
        ASSERT_EQ(c.size(), 5u) << line;
        if (inPart1) {
            listedInPart1[c[0][0]] = true;
        }
        EXPECT_EQ(nfc(c[0]), c[1]) << line;
        EXPECT_EQ(nfc(c[1]), c[1]) << line;
        EXPECT_EQ(nfc(c[2]), c[1]) << line;
        EXPECT_EQ(nfc(c[3]), c[3]) << line;
        EXPECT_EQ(nfc(c[4]), c[3]) << line;
        ++checked;
    }
    EXPECT_GT(checked, 10000u);

    // Every code point missing from the file's list of single characters (@Part1) is its own NFC.
    UnicodeStatus status = UnicodeStatus::Ok;
    const NfcNormalizer* const normalizer = nfcInstance(status);
    for (char32_t c = 0; c < 0x110000; ++c) {
        if (!listedInPart1[c] && (c < 0xD800 || c > 0xDFFF)) {
            ASSERT_EQ(normalizer->normalize(std::u32string(1, c)), std::u32string(1, c))
                << std::hex << static_cast<unsigned>(c);
        }
    }
}

TEST(UnicodeConformance, GraphemeBreakTestBoundaries) {
    const auto lines =
        readLines(std::string(PELLARIN_UNICODE_DATA) + "/auxiliary/GraphemeBreakTest.txt");
    ASSERT_GT(lines.size(), 500u);
    const std::string breakMark = "\xC3\xB7";   // ÷
    const std::string noBreakMark = "\xC3\x97"; // ×
    std::size_t checked = 0;
    for (const std::string& line : lines) {
        const std::string rule = line.substr(0, line.find('#'));
        if (rule.find_first_not_of(" \t") == std::string::npos) {
            continue;
        }
        std::u16string text;
        std::vector<std::int32_t> expected;
        std::istringstream tokens(rule);
        for (std::string token; tokens >> token;) {
            if (token == breakMark) {
                if (!text.empty()) {
                    expected.push_back(static_cast<std::int32_t>(text.size()));
                }
            } else if (token != noBreakMark) {
                text += utf16FromCodePoints(parseCodePoints(token));
            }
        }
        EXPECT_EQ(graphemeBoundaries(text), expected) << line;
        ++checked;
    }
    EXPECT_GT(checked, 500u);
}

} // namespace
} // namespace pellarin::unicode
