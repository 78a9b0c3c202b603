#include "host/HostOutput.h"
#include "host/cache/ClipCache.h"
#include "host/cache/EntryRecordFile.h"
#include "host/cache/Retention.h"
#include "host/session/Session.h"
#include "lib/files/Files.h"
#include "lib/files/MutationFaults.h"
#include "lib/system/Sha256.h"
#include "lib/system/SystemRandom.h"
#include "lib/system/WideText.h"
#include "tests/host/support/CapturedStandardError.h"
#include "tests/host/support/FakeSources.h"
#include "tests/host/support/ProtocolText.h"
#include "tests/host/support/SessionFixture.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>

namespace pellarin {
namespace {

using namespace pellarin::testing;

Clip generationOf(std::string clipId, std::int64_t generation) {
    Clip clip;
    clip.clipId = std::move(clipId);
    clip.generation = generation;
    return clip;
}

using SessionTest = SessionFixture;

TEST_F(SessionTest, PrepareWritesTheClipAndAnswersItsPath) {
    bind();
    const Clip clip;
    const JsonValue answer = parsed(prepareClip("prepare-1", clip));
    ASSERT_EQ(text(answer, "type"), "PREPARED") << serializeJson(answer);
    EXPECT_EQ(number(answer, "byteLength"), 26.0);
    EXPECT_EQ(text(answer, "clipId"), "clip-1");
    EXPECT_EQ(number(answer, "generation"), 1.0);
    EXPECT_EQ(text(answer, "sha256"), sha256Hex(clip.bytes));
    EXPECT_EQ(text(answer, "fileName"), "Verse 1.mid");
    const std::string preparedId = text(answer, "preparedId");
    EXPECT_EQ(preparedId.size(), 32u);
    const std::string path = text(answer, "path");
    EXPECT_EQ(path, toUtf8(cache.entriesFolder()) + "\\" + preparedId + "\\Verse 1.mid");

    std::ifstream file(std::filesystem::path(toUtf16(path)), std::ios::binary);
    EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(file), {}), clip.bytes);
    EXPECT_EQ(session.preparations().size(), 1u);
    EXPECT_EQ(log.text(), "pellarin-native-host: hello\npellarin-native-host: prepared\n");

    const JsonValue status = parsed(ask(simple("STATUS", "status-1")));
    EXPECT_EQ(number(status, "preparations"), 1.0);
    EXPECT_EQ(number(*status.find("cache"), "entries"), 1.0);
    EXPECT_EQ(number(*status.find("cache"), "bytes"), 26.0);
}

TEST_F(SessionTest, HigherGenerationSupersedesTheSameClip) {
    bind();
    auto prepareGeneration = [&](const std::string& clipId, std::int64_t generation) {
        clock.advance(1.0);
        const JsonValue answer =
            parsed(prepareClip("p-" + clipId + "-" + std::to_string(generation) + "-" +
                                   std::to_string(session.preparations().size()),
                               generationOf(clipId, generation)));
        return text(answer, "preparedId");
    };
    const std::string first = prepareGeneration("clip-a", 2);
    const std::string other = prepareGeneration("clip-b", 1);
    const std::string same = prepareGeneration("clip-a", 2);
    const std::string lower = prepareGeneration("clip-a", 1);
    EXPECT_EQ(session.preparations().size(), 4u) << "equal and lower generations stay";
    const std::string higher = prepareGeneration("clip-a", 3);
    ASSERT_EQ(session.preparations().size(), 2u);
    EXPECT_TRUE(session.preparations().contains(other));
    EXPECT_TRUE(session.preparations().contains(higher));
    for (const std::string& superseded : {first, same, lower}) {
        EXPECT_FALSE(session.preparations().contains(superseded));
    }
    // The superseded entries' owner locks are free: a sweep may judge them (and keeps them, as
    // their retention has not run out), while the two held ones count as owned.
    const SweepResult sweep = cache.sweepIfFree();
    EXPECT_EQ(sweep.owned, 2);
    EXPECT_EQ(sweep.kept, 3);
}

TEST_F(SessionTest, ReleasedEntriesStayOnDiskUntilTheirTime) {
    bind();
    const std::string preparedId = text(parsed(prepareClip("prepare-1", Clip{})), "preparedId");
    JsonValue release = request("RELEASE", "release-1");
    release.set("preparedId", preparedId);
    EXPECT_EQ(outcome(ask(serializeJson(release))), "RELEASED");
    EXPECT_TRUE(session.preparations().empty());
    EXPECT_EQ(cache.usage().entries, 1u);
    clock.advance(86400.0 + 1.0);
    EXPECT_EQ(cache.sweepIfFree().deleted, 1);
}

// The clip is written while its digest and structure are checked: a refused clip leaves no folder
// and keeps its code even when its write failed too; a failed write alone is INTERNAL.
TEST_F(SessionTest, RefusedOrUnwrittenClipsLeaveNoFolder) {
    bind();
    Bytes notMidi = minimalMidi();
    notMidi[25] = 0x01;
    Clip wrongDigest;
    wrongDigest.sha256 = sha256Hex(notMidi);
    Clip noMidi;
    noMidi.bytes = notMidi;
    const struct {
        const char* name;
        Clip clip;
        int failing; // the mutation that fails: the third is the clip's write
        const char* code;
    } cases[] = {
        {"a digest of other bytes", wrongDigest, 0, "HASH_MISMATCH"},
        {"not MIDI", noMidi, 0, "NOT_MIDI"},
        {"a digest of other bytes, its write failing", wrongDigest, 3, "HASH_MISMATCH"},
        {"not MIDI, its write failing", noMidi, 3, "NOT_MIDI"},
        {"a good clip, its write failing", Clip{}, 3, "INTERNAL"},
    };
    files::MutationFaults faults;
    int n = 0;
    for (const auto& c : cases) {
        clock.advance(2.5); // a fresh rate window each time
        faults.failNumber(c.failing);
        EXPECT_EQ(outcome(prepareClip("prepare-" + std::to_string(n++), c.clip)), c.code) << c.name;
        EXPECT_TRUE(files::listDirectory(cache.entriesFolder()).empty()) << c.name;
    }
    EXPECT_EQ(log.text(), "pellarin-native-host: hello\npellarin-native-host: cache-write-failed\n"
                          "pellarin-native-host: internal-error\n");
}

// A real cache of few entries, for sessions made one after another.
struct SmallCache {
    explicit SmallCache(std::uint64_t entries) : limits(withEntries(entries)) {}

    static HostLimits withEntries(std::uint64_t entries) {
        HostLimits small;
        small.maxCacheEntries = entries;
        return small;
    }
    Session session() {
        return Session(cache, clock, sink, limits, PlatformDescription{"10.0.19045", "x86_64"});
    }

    files::TempFolder folder;
    FakeClock clock;
    SystemRandom random;
    HostLimits limits;
    ClipCache cache = ClipCache::open(folder.path() + L"\\Cache", limits, clock, random);
    CapturedStandardError log;
    StandardErrorLog sink;
};

TEST(SessionCache, FullCacheAnswersCacheFullAndLogsIt) {
    SmallCache small(1);
    Session session = small.session();
    ASSERT_EQ(outcome(session.handleMessage(hello("hello-1"))), "HELLO_OK");
    const Clip clip;
    EXPECT_EQ(outcome(session.handleMessage(prepare("p-1", clip, sha256Hex(clip.bytes)))),
              "PREPARED");
    EXPECT_EQ(outcome(session.handleMessage(prepare("p-2", clip, sha256Hex(clip.bytes)))),
              "CACHE_FULL");
    EXPECT_EQ(small.log.text(), "pellarin-native-host: hello\npellarin-native-host: prepared\n"
                                "pellarin-native-host: cache-full\n");
    EXPECT_EQ(session.preparations().size(), 1u);
}

// Connections one after another, each preparing a run of generations of the same clip, one every
// ten seconds: the superseded ones make room once past the grace, so the cache never fills with
// them; distinct clips of live connections still fill it, only the older generations giving way.
TEST(SessionCache, SupersededGenerationsGiveWayButDistinctClipsFillTheCache) {
    SmallCache small(64);
    FakeClock& clock = small.clock;
    const ClipCache& cache = small.cache;
    const std::string digest = sha256Hex(Clip{}.bytes);
    std::int64_t generation = 0;
    std::map<std::string, int> outcomes;
    for (int connection = 0; connection < 30; ++connection) {
        Session session = small.session();
        ASSERT_EQ(outcome(session.handleMessage(hello("hello-1"))), "HELLO_OK");
        for (int i = 0; i < 100; ++i) {
            clock.advance(10.0);
            const Clip clip = generationOf("clip-1", ++generation);
            ++outcomes[outcome(
                session.handleMessage(prepare("p-" + std::to_string(generation), clip, digest)))];
        }
        session.releaseAll();
    }
    EXPECT_EQ(outcomes, (std::map<std::string, int>{{"PREPARED", 3000}}));
    EXPECT_EQ(cache.usage().entries, 64u);
    // One more generation after a pause: every earlier one is past the grace, the newest not.
    clock.advance(fullCacheGraceSeconds);
    {
        Session session = small.session();
        ASSERT_EQ(outcome(session.handleMessage(hello("hello-1"))), "HELLO_OK");
        const Clip clip = generationOf("clip-1", ++generation);
        ASSERT_EQ(outcome(session.handleMessage(prepare("p-last", clip, digest))), "PREPARED");
        session.releaseAll();
    }

    // Two live connections, each a host with its own cache: each may hold half of the cache,
    // and the second fills the rest.
    ClipCache otherHost =
        ClipCache::open(small.cache.rootFolder(), small.limits, small.clock, small.random);
    Session first = small.session();
    Session second(otherHost, small.clock, small.sink, small.limits,
                   PlatformDescription{"10.0.19045", "x86_64"});
    ASSERT_EQ(outcome(first.handleMessage(hello("hello-1"))), "HELLO_OK");
    ASSERT_EQ(outcome(second.handleMessage(hello("hello-1"))), "HELLO_OK");
    outcomes.clear();
    for (int i = 0; i < 65; ++i) {
        clock.advance(1.0);
        const Clip clip = generationOf("other-" + std::to_string(i), 1);
        Session& session = i <= 32 ? first : second;
        ++outcomes[outcome(session.handleMessage(prepare("d-" + std::to_string(i), clip, digest)))];
    }
    EXPECT_EQ(outcomes, (std::map<std::string, int>{{"CACHE_FULL", 2}, {"PREPARED", 63}}));
    EXPECT_EQ(first.preparations().size(), 32u);
    // What stays is the newest generation of the first clip and every distinct clip.
    std::map<std::string, std::int64_t> kept;
    for (const files::DirectoryEntry& item : files::listDirectory(cache.entriesFolder())) {
        const std::optional<EntryRecord> record =
            readEntryRecord(files::childPath(cache.entriesFolder(), item.name));
        ASSERT_TRUE(record && record->clip) << toUtf8(item.name);
        kept[record->clip->clipId] = record->clip->generation;
    }
    EXPECT_EQ(kept.size(), 64u);
    EXPECT_EQ(kept["clip-1"], 3001);
}

} // namespace
} // namespace pellarin
