// What a session asks of its store, seen in memory: the clips it holds are exactly the ones it
// still lists, whether they end by RELEASE, by a newer generation or by the end of input.
#include "host/session/Session.h"
#include "tests/host/support/MemoryClipStore.h"
#include "tests/host/support/ProtocolText.h"
#include "tests/host/support/SessionFixture.h"

#include <gtest/gtest.h>
#include <set>

namespace pellarin {
namespace {

using namespace pellarin::testing;

class SessionStore : public SessionFixture {
protected:
    std::string prepareGeneration(const std::string& clipId, std::int64_t generation) {
        clock.advance(1.0);
        Clip clip;
        clip.clipId = clipId;
        clip.generation = generation;
        const std::string requestId = "p-" + std::to_string(++requests_);
        return text(parsed(prepareClip(requestId, clip)), "preparedId");
    }

    std::set<std::string> listed() const {
        std::set<std::string> ids;
        for (const auto& [preparedId, preparation] : session.preparations()) {
            ids.insert(preparedId);
        }
        return ids;
    }

private:
    int requests_ = 0;
};

TEST_F(SessionStore, HeldClipsFollowTheSessionsPreparations) {
    bind();
    prepareGeneration("clip-a", 1);
    const std::string other = prepareGeneration("clip-b", 1);
    const std::string newer = prepareGeneration("clip-a", 2);
    EXPECT_EQ(cache.held, (std::set<std::string>{other, newer})) << "clip-a 1 was superseded";
    EXPECT_EQ(cache.held, listed());
    EXPECT_EQ(cache.entries.size(), 3u) << "a superseded clip's entry stays for the sweep";

    JsonValue release = request("RELEASE", "release-1");
    release.set("preparedId", other);
    ASSERT_EQ(outcome(ask(serializeJson(release))), "RELEASED");
    release.set("requestId", "release-2");
    ASSERT_EQ(outcome(ask(serializeJson(release))), "RELEASED") << "a second RELEASE is harmless";
    EXPECT_EQ(cache.held, (std::set<std::string>{newer}));

    session.releaseAll();
    EXPECT_TRUE(cache.held.empty());
    EXPECT_TRUE(session.preparations().empty());
    EXPECT_EQ(cache.unknownReleases, 0u) << "the session only lets go of clips it holds";
}

} // namespace
} // namespace pellarin
