// A session driven by any sequence of frames, on an in-memory store: each frame gets exactly one
// answer, within 65536 bytes, a JSON object with the envelope; no request identifier is taken as
// new twice while it is remembered; the store holds exactly the clips the session lists.
//
// Input: one step per line. The first byte picks the step; the bytes after it are its arguments:
//   0 <payload>  the rest of the line as one frame      1  an empty frame    2  an oversize frame
//   3 e r  HELLO   4 e r  STATUS   5 e r c g  PREPARE of a valid clip   6 e r k  RELEASE
//   7 t  the clock moves on by t tenths of a second
// e picks the session (the first two epochs of the test session, or another one), r one of 64
// request identifiers, c one of 3 clip identifiers, g one of 4 generations, k a prepared clip.
#include "host/session/Session.h"
#include "lib/json/JsonReader.h"
#include "lib/json/JsonWriter.h"
#include "lib/system/Sha256.h"
#include "tests/host/support/FakeSources.h"
#include "tests/host/support/MemoryClipStore.h"
#include "tests/host/support/ProtocolText.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using namespace pellarin;
using namespace pellarin::testing;

enum class Taken { No, Maybe, AsNew };

// Whether the session took the identifier as new before answering. A BAD_REQUEST comes either
// before (a request that did not decode) or after (ARM).
Taken taken(const std::string& type, const std::string& code) {
    static const std::set<std::string> afterRegistration = {
        "RATE_LIMITED", "LENGTH_MISMATCH", "HASH_MISMATCH", "NOT_MIDI", "CACHE_FULL", "INTERNAL"};
    if (type != "ERROR" || afterRegistration.contains(code)) {
        return Taken::AsNew;
    }
    return code == "BAD_REQUEST" ? Taken::Maybe : Taken::No;
}

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

class Driver {
public:
    Driver() { store_.capacity = 6; }

    void step(std::string_view line) {
        if (line.empty()) {
            return;
        }
        const auto arg = [&](std::size_t index) -> std::uint8_t {
            return index < line.size() ? static_cast<std::uint8_t>(line[index]) : 0;
        };
        switch (line[0] % 8) {
        case 0:
            return answer({FrameEventKind::Message, std::string(line.substr(1)), line.size() - 1});
        case 1:
            return answer({FrameEventKind::Empty, "", 0});
        case 2:
            return answer({FrameEventKind::Oversize, "", 25165825});
        case 3:
            return message(helloOf(arg(2)), arg(1));
        case 4:
            return message(request("STATUS", requestId(arg(2))), arg(1));
        case 5:
            return message(prepareOf(arg(2), arg(3), arg(4)), arg(1));
        case 6:
            return message(releaseOf(arg(2), arg(3)), arg(1));
        default:
            clock_.advance(arg(1) / 10.0);
        }
    }

    void finish() {
        session_.releaseAll();
        check(store_.held.empty());
        check(store_.unknownReleases == 0);
    }

private:
    static std::string requestId(std::uint8_t r) { return "request-" + std::to_string(r % 64); }

    static JsonValue helloOf(std::uint8_t r) {
        JsonValue value = request("HELLO", requestId(r));
        value.set("extensionVersion", "0.1.0");
        return value;
    }

    JsonValue prepareOf(std::uint8_t r, std::uint8_t c, std::uint8_t g) const {
        Clip clip;
        clip.bytes = minimalMidi(static_cast<std::uint8_t>(1 + g));
        clip.clipId = "clip-" + std::to_string(c % 3);
        clip.generation = g % 4;
        return *parseJson(prepare(requestId(r), clip, sha256Hex(clip.bytes)));
    }

    JsonValue releaseOf(std::uint8_t r, std::uint8_t k) const {
        JsonValue value = request("RELEASE", requestId(r));
        value.set("preparedId",
                  prepared_.empty() ? std::string(32, '0') : prepared_[k % prepared_.size()]);
        return value;
    }

    void message(JsonValue value, std::uint8_t e) {
        const bool stranger = e % 3 == 2;
        value.set("session",
                  JsonValue::object({{"id", stranger ? "session-fedcba9876543210" : testSessionId},
                                     {"epoch", static_cast<double>(e % 3 == 1 ? 2 : 1)}}));
        std::string text = serializeJson(value);
        const std::uint64_t length = text.size();
        answer({FrameEventKind::Message, std::move(text), length});
    }

    void answer(FrameEvent event) {
        const std::vector<std::string> answers = session_.handleFrame(std::move(event));
        check(answers.size() == 1);
        const std::string& text = answers.front();
        check(text.size() <= 65536);
        const std::optional<JsonValue> document = parseJson(text);
        check(document && document->kind == JsonKind::Object);
        const JsonValue* session = document->find("session");
        check(session && session->kind == JsonKind::Object);
        check(session->find("id") && session->find("id")->kind == JsonKind::String);
        check(session->find("epoch") && session->find("epoch")->kind == JsonKind::Number);
        check(pellarin::testing::text(*document, "protocolVersion") == "1.1");
        const std::string type = pellarin::testing::text(*document, "type");
        const std::string id = pellarin::testing::text(*document, "requestId");
        check(type != "<missing>" && id != "<missing>");
        // The model's window counts the maybes too, so it never remembers longer than the
        // session; only the certain ones are checked.
        const Taken how = taken(type, pellarin::testing::text(*document, "code"));
        if (how == Taken::AsNew) {
            for (const auto& [recent, certain] : recent_) {
                check(!certain || recent != id);
            }
        }
        if (how != Taken::No) {
            recent_.emplace_back(id, how == Taken::AsNew);
            if (recent_.size() > limits_.recentRequestIdCount) {
                recent_.pop_front();
            }
        }
        if (type == "PREPARED") {
            prepared_.push_back(pellarin::testing::text(*document, "preparedId"));
        }
        std::set<std::string> listed;
        for (const auto& [preparedId, preparation] : session_.preparations()) {
            listed.insert(preparedId);
        }
        check(listed == store_.held);
        check(store_.unknownReleases == 0);
    }

    FakeClock clock_;
    HostLimits limits_;
    MemoryClipStore store_;
    RecordingLog log_;
    Session session_{store_, clock_, log_, limits_, PlatformDescription{"10.0.19045", "x86_64"}};
    std::deque<std::pair<std::string, bool>> recent_; // identifier, certainly taken as new
    std::vector<std::string> prepared_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    Driver driver;
    std::size_t start = 0;
    while (start <= input.size()) {
        const std::size_t end = std::min(input.find('\n', start), input.size());
        driver.step(input.substr(start, end - start));
        start = end + 1;
    }
    driver.finish();
    return 0;
}
