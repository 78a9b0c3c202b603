// A clip store in memory and a log that records its lines, for sessions in the portable tests and
// the session fuzzer. The store keeps what it was asked, so tests can check what a session holds.
#pragma once

#include "host/HostConstants.h"
#include "host/LogSink.h"
#include "host/cache/CacheFailure.h"
#include "host/cache/ClipStore.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>

namespace pellarin::testing {

class MemoryClipStore final : public ClipStore {
public:
    std::uint64_t capacity = 1024; // entries; a publish beyond it fails as a full cache
    std::map<std::string, std::uint64_t> entries; // preparedId to clip size
    std::set<std::string> held;
    std::uint64_t unknownReleases = 0;

    StoredClip publishClip(ByteView clip, std::string_view suggestedName, std::string_view, double,
                           const ClipGeneration&, const ClipCheck& check) override {
        check();
        if (entries.size() >= capacity) {
            throw CacheFailure(cacheFullCode, "full");
        }
        std::string preparedId = std::to_string(++published_);
        preparedId.insert(0, 32 - preparedId.size(), '0');
        entries.emplace(preparedId, clip.size());
        held.insert(preparedId);
        const std::string fileName = std::string(suggestedName) + ".mid";
        return {preparedId, fileName, "C:\\Cache\\Entries\\" + preparedId + "\\" + fileName};
    }

    void releaseClip(const std::string& preparedId) override {
        if (held.erase(preparedId) == 0) {
            ++unknownReleases;
        }
    }

    CacheUsage usage() const override {
        CacheUsage usage;
        for (const auto& [preparedId, bytes] : entries) {
            ++usage.entries;
            usage.bytes += bytes;
        }
        return usage;
    }

private:
    std::uint64_t published_ = 0;
};

// The lines as the host writes them on standard error.
class RecordingLog final : public LogSink {
public:
    void line(std::string_view word) override {
        text_ += logPrefix;
        text_ += word;
        text_ += '\n';
    }
    const std::string& text() const { return text_; }

private:
    std::string text_;
};

} // namespace pellarin::testing
