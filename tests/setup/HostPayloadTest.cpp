// This test program carries no payload resource, which is what a damaged setup file looks like.
#include "setup/resources/HostPayload.h"

#include "setup/install/OwnPath.h"
#include "setup/ui/Failure.h"
#include "setup/ui/Localization.h"

#include <gtest/gtest.h>

namespace setup {
namespace {

TEST(HostPayload, AMissingPayloadIsAnUpdateFailure) {
    try {
        hostPayload();
        ADD_FAILURE() << "a payload was found";
    } catch (const Failure& failure) {
        EXPECT_EQ(failure.message(), localized(texts::updateFailure));
    }
}

TEST(OwnPath, IsTheRunningProgramsFullPath) {
    const std::wstring path = ownPath();
    ASSERT_GT(path.size(), 3u);
    EXPECT_EQ(path.substr(1, 2), L":\\");
    EXPECT_TRUE(path.ends_with(L"\\setup_test.exe"));
}

} // namespace
} // namespace setup
