#include "lib/unicode/GraphemeBreakIterator.h"

#include "tests/lib/unicode/UnicodeTestSupport.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace pellarin::unicode {
namespace {

TEST(GraphemeBreakIterator, ReportsUtf16OffsetsAndThenDone) {
    struct Case {
        std::u16string text;
        std::vector<std::int32_t> boundaries;
    };
    const Case cases[] = {
        {u"", {}},
        {u"e\u0301x", {2, 3}},
        {u"\U0001F469\u200D\U0001F467x", {5, 6}},    // a ZWJ sequence stays one cluster
        {u"\U0001F1F0\U0001F1F7\U0001F1EF", {4, 6}}, // flags pair regional indicators
        {u"\xD800\xD800\xDC00\xDC00", {1, 3, 4}},    // unpaired surrogates stand alone
        {u"\r\n\n", {2, 3}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(graphemeBoundaries(c.text), c.boundaries);
    }
}

TEST(GraphemeBreakIterator, StaysDoneAtTheEnd) {
    UnicodeStatus status = UnicodeStatus::Ok;
    const auto iterator = openCharacterBreakIterator(u"ab", status);
    ASSERT_NE(iterator, nullptr);
    EXPECT_EQ(iterator->next(), 1);
    EXPECT_EQ(iterator->next(), 2);
    EXPECT_EQ(iterator->next(), GraphemeBreakIterator::done);
    EXPECT_EQ(iterator->next(), GraphemeBreakIterator::done);
}

TEST(GraphemeBreakIterator, OpenKeepsAnEarlierFailure) {
    UnicodeStatus status = UnicodeStatus::IllegalArgument;
    EXPECT_EQ(openCharacterBreakIterator(u"ab", status), nullptr);
    EXPECT_EQ(status, UnicodeStatus::IllegalArgument);
}

} // namespace
} // namespace pellarin::unicode
