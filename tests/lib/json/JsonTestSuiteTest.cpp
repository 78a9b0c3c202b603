// The reader against the public JSONTestSuite: y_ files must parse, n_ files must not, and the
// implementation-defined i_ files give the verdicts recorded below.
#include "lib/json/JsonReader.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <string>

namespace pellarin {
namespace {

// Our choice for each implementation-defined case: "accepted" or the failure message.
const std::map<std::string, std::string> implementationDefined{
    {"i_number_double_huge_neg_exp.json", "accepted"},
    {"i_number_huge_exp.json", "accepted"},
    {"i_number_neg_int_huge_exp.json", "accepted"},
    {"i_number_pos_double_huge_exp.json", "accepted"},
    {"i_number_real_neg_overflow.json", "accepted"},
    {"i_number_real_pos_overflow.json", "accepted"},
    {"i_number_real_underflow.json", "accepted"},
    {"i_number_too_big_neg_int.json", "accepted"},
    {"i_number_too_big_pos_int.json", "accepted"},
    {"i_number_very_big_negative_int.json", "accepted"},
    {"i_object_key_lone_2nd_surrogate.json", "unpaired surrogate"},
    {"i_string_1st_surrogate_but_2nd_missing.json", "unpaired surrogate"},
    {"i_string_1st_valid_surrogate_2nd_invalid.json", "unpaired surrogate"},
    {"i_string_UTF-16LE_with_BOM.json", "malformed JSON"},
    {"i_string_UTF-8_invalid_sequence.json", "invalid UTF-8"},
    {"i_string_UTF8_surrogate_U+D800.json", "invalid UTF-8"},
    {"i_string_incomplete_surrogate_and_escape_valid.json", "unpaired surrogate"},
    {"i_string_incomplete_surrogate_pair.json", "unpaired surrogate"},
    {"i_string_incomplete_surrogates_escape_valid.json", "unpaired surrogate"},
    {"i_string_invalid_lonely_surrogate.json", "unpaired surrogate"},
    {"i_string_invalid_surrogate.json", "unpaired surrogate"},
    {"i_string_invalid_utf-8.json", "invalid UTF-8"},
    {"i_string_inverted_surrogates_U+1D11E.json", "unpaired surrogate"},
    {"i_string_iso_latin_1.json", "invalid UTF-8"},
    {"i_string_lone_second_surrogate.json", "unpaired surrogate"},
    {"i_string_lone_utf8_continuation_byte.json", "invalid UTF-8"},
    {"i_string_not_in_unicode_range.json", "invalid UTF-8"},
    {"i_string_overlong_sequence_2_bytes.json", "invalid UTF-8"},
    {"i_string_overlong_sequence_6_bytes.json", "invalid UTF-8"},
    {"i_string_overlong_sequence_6_bytes_null.json", "invalid UTF-8"},
    {"i_string_truncated-utf-8.json", "invalid UTF-8"},
    {"i_string_utf16BE_no_BOM.json", "malformed JSON"},
    {"i_string_utf16LE_no_BOM.json", "malformed JSON"},
    {"i_structure_500_nested_arrays.json", "nested too deeply"},
    {"i_structure_UTF-8_BOM_empty_object.json", "malformed JSON"},
};

std::string verdictOf(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::string error;
    return parseJson(text, &error) ? "accepted" : error;
}

TEST(JsonTestSuite, GivesEveryFileItsVerdict) {
    const std::filesystem::path folder = PELLARIN_JSON_TEST_SUITE_DIR;
    if (!std::filesystem::exists(folder)) {
        GTEST_SKIP() << PELLARIN_JSON_TEST_SUITE_MISSING;
    }
    ASSERT_TRUE(std::filesystem::is_directory(folder)) << folder.string();
    std::map<char, int> counts;
    std::map<std::string, std::string> seen;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        const std::string verdict = verdictOf(entry.path());
        ++counts[name[0]];
        if (name.starts_with("y_")) {
            EXPECT_EQ(verdict, "accepted") << name;
        } else if (name.starts_with("n_")) {
            EXPECT_NE(verdict, "accepted") << name;
        } else if (name.starts_with("i_")) {
            seen[name] = verdict;
        }
    }
    EXPECT_EQ(seen, implementationDefined);
    // The suite's own counts: a partial copy must not pass quietly.
    EXPECT_EQ(counts['y'], 95);
    EXPECT_EQ(counts['n'], 188);
}

} // namespace
} // namespace pellarin
