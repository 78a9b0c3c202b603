// The doctor's report file: written whole through a stage file, and on any failure nothing of the
// attempt is left beside it.
#include "lib/files/Files.h"
#include "lib/files/MutationFaults.h"
#include "lib/system/WindowsCompat.h"
#include "setup/doctor/RunDiagnosis.h"
#include "setup/ui/Failure.h"
#include "setup/ui/Localization.h"
#include "tests/setup/TrustFixture.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace setup::doctor {
namespace {

std::vector<std::wstring> namesIn(const std::wstring& folder) {
    std::vector<std::wstring> names;
    for (const pellarin::files::DirectoryEntry& entry : pellarin::files::listDirectory(folder)) {
        names.push_back(entry.name);
    }
    return names;
}

// Each change of the write fails in turn (creating the stage file, writing it on a full disk,
// flushing it, renaming it over the report) until one attempt has no change left to fail.
TEST(ReportFile, EveryFailedWriteKeepsTheOldReportAndLeavesNoStageFile) {
    const testing::ScratchFolder folder(L"report-file");
    const std::wstring report = folder.file(L"report.json");
    testing::writeFile(report, "old report\n");
    const std::string bytes(3 * pellarin::files::writeChunkBytes / 2, 'r');

    int failures = 0;
    for (int number = 1;; ++number) {
        pellarin::files::MutationFaults faults;
        faults.failWith(ERROR_DISK_FULL);
        faults.failNumber(number);
        try {
            writeReportFile(report, bytes);
        } catch (const Failure& failure) {
            ++failures;
            EXPECT_STREQ(failure.message(), localized(texts::generalFailure)) << number;
            EXPECT_EQ(namesIn(pellarin::files::parentPath(report)),
                      std::vector<std::wstring>{L"report.json"})
                << number;
            EXPECT_EQ(testing::readFile(report), "old report\n") << number;
            continue;
        }
        break;
    }
    EXPECT_GE(failures, 4);
    EXPECT_EQ(namesIn(pellarin::files::parentPath(report)),
              std::vector<std::wstring>{L"report.json"});
    EXPECT_EQ(testing::readFile(report), bytes);
}

} // namespace
} // namespace setup::doctor
