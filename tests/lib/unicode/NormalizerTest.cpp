#include "lib/unicode/Normalizer.h"

#include "tests/lib/unicode/UnicodeTestSupport.h"

#include <gtest/gtest.h>
#include <string>

namespace pellarin::unicode {
namespace {

TEST(Normalizer, ComposesOrdersAndKeepsUnpairedSurrogates) {
    struct Case {
        std::u16string input;
        std::u16string expected;
    };
    const Case cases[] = {
        {u"e\u0301", u"\u00E9"},
        {u"\u1100\u1161\u11A8", u"\uAC01"}, // conjoining jamo become one syllable
        {u"\uAC00\u11A8", u"\uAC01"},       // LV syllable plus a trailing jamo
        {u"a\u0323\u0302", u"\u1EAD"},      // below before above
        {u"a\u0302\u0323", u"\u1EAD"},      // reordered first, then composed
        {u"\u0958", u"\u0915\u093C"},       // a composition exclusion grows the text
        {u"\xD800"
         u"e\u0301\xDC00",
         u"\xD800\u00E9\xDC00"},                  // lone surrogates stay, in place
        {u"\U0001D15E", u"\U0001D157\U0001D165"}, // supplementary, excluded from composition
    };
    for (const Case& c : cases) {
        EXPECT_EQ(normalizeToNfc(c.input), c.expected);
    }
}

TEST(Normalizer, ReportsOverflowWithTheNeededLengthAndStaysInsideTheBuffer) {
    UnicodeStatus status = UnicodeStatus::Ok;
    const NfcNormalizer* const normalizer = nfcInstance(status);
    ASSERT_NE(normalizer, nullptr);

    std::u16string buffer = u"#####";
    const std::u16string source = u"\u0958\u0958"; // NFC takes 4 units
    EXPECT_EQ(normalize(normalizer, source, std::span(buffer.data(), 3), status), 4);
    EXPECT_EQ(status, UnicodeStatus::BufferOverflow);
    EXPECT_EQ(buffer[3], u'#');

    status = UnicodeStatus::Ok;
    EXPECT_EQ(normalize(normalizer, source, std::span(buffer.data(), 4), status), 4);
    EXPECT_EQ(status, UnicodeStatus::Ok);
    EXPECT_EQ(buffer, u"\u0915\u093C\u0915\u093C#");
}

TEST(Normalizer, KeepsAnEarlierFailureAndRefusesAMissingInstance) {
    UnicodeStatus status = UnicodeStatus::BufferOverflow;
    EXPECT_EQ(nfcInstance(status), nullptr);
    std::u16string buffer = u"##";
    EXPECT_EQ(normalize(nfcInstance(status), u"ab", buffer, status), 0);
    EXPECT_EQ(status, UnicodeStatus::BufferOverflow);
    EXPECT_EQ(buffer, u"##");

    status = UnicodeStatus::Ok;
    EXPECT_EQ(normalize(nullptr, u"ab", buffer, status), 0);
    EXPECT_EQ(status, UnicodeStatus::IllegalArgument);
}

} // namespace
} // namespace pellarin::unicode
