#include "host/HostLimits.h"

#include <gtest/gtest.h>

namespace pellarin {
namespace {

TEST(HostLimits, DefaultsAreTheCompiledInLimits) {
    const HostLimits limits;
    EXPECT_EQ(limits.maxClipBytes, 16777216u);
    EXPECT_EQ(limits.maxFrameBytes, 25165824u);
    EXPECT_EQ(limits.maxSkippableFrameBytes, 67108864u);
    EXPECT_EQ(limits.maxResponseBytes, 65536u);
    EXPECT_EQ(limits.maxSuggestedNameLength, 200u);
    EXPECT_EQ(limits.publishedRetentionSeconds, 86400.0);
    EXPECT_EQ(limits.preparedRetentionSeconds, 300.0);
    EXPECT_EQ(limits.orphanRetentionSeconds, 86400.0);
    EXPECT_EQ(limits.temporaryRetentionSeconds, 3600.0);
    EXPECT_EQ(limits.maxCacheBytes, 268435456u);
    EXPECT_EQ(limits.maxCacheEntries, 1024u);
    EXPECT_EQ(limits.rateWindowPrepares, 8);
    EXPECT_EQ(limits.rateWindowBytes, 50331648u);
    EXPECT_EQ(limits.rateWindowSeconds, 2.0);
    EXPECT_EQ(limits.recentRequestIdCount, 256u);
    EXPECT_EQ(limits.cacheLockTimeoutSeconds, 2.0);
    EXPECT_EQ(limits.maxPathLength, 259u) << "259, not MAX_PATH";
    EXPECT_LT(limits.maxClipBytes, limits.maxFrameBytes);
    EXPECT_LT(limits.maxFrameBytes, limits.maxSkippableFrameBytes);
}

} // namespace
} // namespace pellarin
