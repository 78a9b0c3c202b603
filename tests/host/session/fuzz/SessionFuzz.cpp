// A session driven by any sequence of frames, on an in-memory store: each frame gets exactly one
// answer, within 65536 bytes, a JSON object with the envelope; no request identifier is taken as
// new twice while it is remembered; the store holds exactly the clips the session lists.
//
// Input: one step per line. The first byte picks the step (its low four bits); the bytes after it
// are its arguments:
//   0 <payload>  the rest of the line as one frame      1  an empty frame    2  an oversize frame
//   3 e r  HELLO   4 e r  STATUS   5 e r c g  PREPARE of a valid clip   6 e r k  RELEASE
//   8 e r c g k  ARM   9 e r t  CANCEL   10 e r q p b  request q with its byte p set to b
//   7 and 11 to 15  t: the clock moves on by t tenths of a second
// e picks the session (the first two epochs of the test session, or another one), r one of 64
// request identifiers, c one of 3 clip identifiers, g one of 4 generations (each with two clips),
// k a prepared clip, t one of 4 tokens, q one of the built requests.
//
// An input whose first byte has its high bit set runs under the host's own limits; any other under
// small ones (4 remembered identifiers, 3 PREPAREs or 100 bytes per window, 3 cache entries), so
// that short inputs reach every limit and the fuzzer can keep inputs short.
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
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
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

// What the checks read from one answer text.
struct Reading {
    std::string type;
    std::string requestId;
    std::string code;
    std::string preparedId;
};

// Checks the envelope of an answer and reads it.
Reading readAnswer(const std::string& answer) {
    const std::optional<JsonValue> document = parseJson(answer);
    check(document && document->kind == JsonKind::Object);
    const JsonValue* session = document->find("session");
    check(session && session->kind == JsonKind::Object);
    check(session->find("id") && session->find("id")->kind == JsonKind::String);
    check(session->find("epoch") && session->find("epoch")->kind == JsonKind::Number);
    check(text(*document, "protocolVersion") == "1.1");
    Reading reading{text(*document, "type"), text(*document, "requestId"), text(*document, "code"),
                    text(*document, "preparedId")};
    check(reading.type != "<missing>" && reading.requestId != "<missing>");
    return reading;
}

// Request texts and answer readings depend only on the step's choices and the answer's bytes, and
// the same few recur in every run: each is made once for the whole fuzzing process, so a run's
// time goes to the session and not to building, hashing and parsing JSON around it. Nothing of a
// run's session state is kept between runs.
class Memo {
public:
    static Memo& instance() {
        static Memo memo;
        return memo;
    }

    const std::string& hello(std::uint8_t e, std::uint8_t r) {
        return text(0, e, r, 0, [&] {
            JsonValue value = request("HELLO", requestId(r));
            value.set("extensionVersion", "0.1.0");
            return value;
        });
    }

    const std::string& status(std::uint8_t e, std::uint8_t r) {
        return text(1, e, r, 0, [&] { return request("STATUS", requestId(r)); });
    }

    const std::string& prepare(std::uint8_t e, std::uint8_t r, std::uint8_t c, std::uint8_t g) {
        return text(2, e, r, clipChoice(c, g), [&] {
            Clip clip;
            clip.bytes = clipBytes(g);
            clip.clipId = "clip-" + std::to_string(c % 3);
            clip.generation = g % 4;
            return *parseJson(
                pellarin::testing::prepare(requestId(r), clip, sha256Hex(clip.bytes)));
        });
    }

    const std::string& arm(std::uint8_t e, std::uint8_t r, std::uint8_t c, std::uint8_t g) {
        return text(4, e, r, clipChoice(c, g), [&] {
            JsonValue value = request("ARM", requestId(r));
            value.set("preparedId", std::string(placeholder));
            value.set("clipId", "clip-" + std::to_string(c % 3));
            value.set("generation", static_cast<double>(g % 4));
            value.set("sha256", sha256Hex(clipBytes(g)));
            return value;
        });
    }

    const std::string& cancel(std::uint8_t e, std::uint8_t r, std::uint8_t t) {
        return text(5, e, r, t % 4u, [&] {
            JsonValue value = request("CANCEL", requestId(r));
            value.set("token",
                      "token-" + std::string(16 + t % 4u * 8u, 'a' + static_cast<char>(t % 4)));
            return value;
        });
    }

    // The store's identifiers are 32 digits: the text is made once with a placeholder of that
    // shape and the identifier written over it.
    std::string release(std::uint8_t e, std::uint8_t r, const std::string& preparedId) {
        return withPreparedId(text(3, e, r, 0,
                                   [&] {
                                       JsonValue value = request("RELEASE", requestId(r));
                                       value.set("preparedId", std::string(placeholder));
                                       return value;
                                   }),
                              preparedId);
    }

    static std::string withPreparedId(const std::string& shape, const std::string& preparedId) {
        const std::size_t at = shape.find(placeholder);
        check(at != std::string::npos && preparedId.size() == placeholder.size());
        check(std::all_of(preparedId.begin(), preparedId.end(),
                          [](char ch) { return ch >= '0' && ch <= '9'; }));
        std::string out = shape;
        out.replace(at, placeholder.size(), preparedId);
        return out;
    }

    // Raw frames echo arbitrary identifiers, so readings live in a fixed table of slots that are
    // overwritten in place: once warm, a run allocates here only what it frees, and libFuzzer's
    // leak check (which runs an input again whenever it allocated more than it freed) stays idle.
    const Reading& reading(const std::string& answer) {
        Slot& slot = slots_[std::hash<std::string>{}(answer) % slots_.size()];
        if (!slot.filled || slot.answer != answer) {
            slot.reading = readAnswer(answer);
            slot.answer.assign(answer);
            slot.filled = true;
        }
        return slot.reading;
    }

private:
    static constexpr std::string_view placeholder = "00000000000000000000000000000000";

    // Every text is made before the first run: a run that added one would allocate more than it
    // frees, and libFuzzer runs such an input a second time to look for a leak.
    Memo() {
        for (unsigned e = 0; e < 3; ++e) {
            for (unsigned r = 0; r < 64; ++r) {
                const auto ue = static_cast<std::uint8_t>(e);
                const auto ur = static_cast<std::uint8_t>(r);
                hello(ue, ur);
                status(ue, ur);
                release(ue, ur, std::string(placeholder));
                for (unsigned t = 0; t < 4; ++t) {
                    cancel(ue, ur, static_cast<std::uint8_t>(t));
                }
                for (unsigned c = 0; c < 3; ++c) {
                    for (unsigned g = 0; g < 8; ++g) {
                        prepare(ue, ur, static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(g));
                        arm(ue, ur, static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(g));
                    }
                }
            }
        }
    }

    static std::string requestId(std::uint8_t r) { return "request-" + std::to_string(r % 64); }

    // Two clips for each of the 4 generations (the same generation may come with other bytes), of
    // 26 to 54 bytes: a window's byte limit and its count limit can each be met first.
    static std::uint32_t clipChoice(std::uint8_t c, std::uint8_t g) {
        return (c % 3u) * 8u + g % 8u;
    }
    static Bytes clipBytes(std::uint8_t g) {
        const auto variant = static_cast<std::uint8_t>(g % 8);
        Bytes clip = minimalMidi(static_cast<std::uint8_t>(1 + variant));
        constexpr std::size_t trackLengthAt = 21; // the low byte of the track's length
        constexpr std::size_t eventsAt = 22;
        clip[trackLengthAt] = static_cast<std::uint8_t>(4 + 4 * variant);
        const Bytes noteOff = {0x00, 0x80, 0x3C, 0x00};
        for (std::uint8_t i = 0; i < variant; ++i) {
            clip.insert(clip.begin() + eventsAt, noteOff.begin(), noteOff.end());
        }
        return clip;
    }

    // e picks the session: the test session at epoch 1 or 2, or a stranger's.
    template <typename Build>
    const std::string& text(std::uint32_t kind, std::uint8_t e, std::uint8_t r, std::uint32_t rest,
                            Build build) {
        const std::uint32_t index = ((kind * 3u + e % 3u) * 64u + r % 64u) * 24u + rest;
        auto found = texts_.find(index);
        if (found == texts_.end()) {
            JsonValue value = build();
            const bool stranger = e % 3 == 2;
            value.set("session", JsonValue::object(
                                     {{"id", stranger ? "session-fedcba9876543210" : testSessionId},
                                      {"epoch", static_cast<double>(e % 3 == 1 ? 2 : 1)}}));
            found = texts_.emplace(index, serializeJson(value)).first;
        }
        return found->second;
    }

    struct Slot {
        std::string answer;
        Reading reading;
        bool filled = false;
    };

    std::unordered_map<std::uint32_t, std::string> texts_;
    std::vector<Slot> slots_ = std::vector<Slot>(4096);
};

HostLimits smallLimits() {
    HostLimits limits;
    limits.recentRequestIdCount = 4;
    limits.rateWindowPrepares = 3;
    limits.rateWindowBytes = 100; // three of the smaller clips fit, two of the larger do not
    return limits;
}

class Driver {
public:
    explicit Driver(bool hostLimits) : limits_(hostLimits ? HostLimits{} : smallLimits()) {
        store_.capacity = hostLimits ? 6 : 3;
    }

    void step(std::string_view line) {
        if (line.empty()) {
            return;
        }
        const auto arg = [&](std::size_t index) -> std::uint8_t {
            return index < line.size() ? static_cast<std::uint8_t>(line[index]) : 0;
        };
        Memo& memo = Memo::instance();
        switch (arg(0) % 16) {
        case 0:
            return answer({FrameEventKind::Message, std::string(line.substr(1)), line.size() - 1});
        case 1:
            return answer({FrameEventKind::Empty, "", 0});
        case 2:
            return answer({FrameEventKind::Oversize, "", limits_.maxFrameBytes + 1});
        case 3:
            return message(memo.hello(arg(1), arg(2)));
        case 4:
            return message(memo.status(arg(1), arg(2)));
        case 5:
            return message(memo.prepare(arg(1), arg(2), arg(3), arg(4)));
        case 6:
            return message(memo.release(arg(1), arg(2), preparedId(arg(3))));
        case 8:
            return message(
                Memo::withPreparedId(memo.arm(arg(1), arg(2), arg(3), arg(4)), preparedId(arg(5))));
        case 9:
            return message(memo.cancel(arg(1), arg(2), arg(3)));
        case 10:
            return message(edited(arg(1), arg(2), arg(3), arg(4), arg(5)));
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
    std::string preparedId(std::uint8_t k) const {
        return prepared_.empty() ? std::string(32, '0') : prepared_[k % prepared_.size()];
    }

    // A valid request with one byte changed: near misses of every rule at the cost of a few input
    // bytes, where a raw frame would need the whole text.
    std::string edited(std::uint8_t e, std::uint8_t r, std::uint8_t q, std::uint8_t at,
                       std::uint8_t byte) {
        Memo& memo = Memo::instance();
        std::string text;
        switch (q % 6) {
        case 0:
            text = memo.hello(e, r);
            break;
        case 1:
            text = memo.status(e, r);
            break;
        case 2:
            text = memo.prepare(e, r, 0, 1);
            break;
        case 3:
            text = memo.release(e, r, preparedId(0));
            break;
        case 4:
            text = Memo::withPreparedId(memo.arm(e, r, 0, 1), preparedId(0));
            break;
        default:
            text = memo.cancel(e, r, 0);
        }
        text[at * text.size() / 256] = static_cast<char>(byte);
        return text;
    }

    void message(std::string text) {
        const std::uint64_t length = text.size();
        answer({FrameEventKind::Message, std::move(text), length});
    }

    void answer(FrameEvent event) {
        const std::vector<std::string> answers = session_.handleFrame(std::move(event));
        check(answers.size() == 1);
        const std::string& text = answers.front();
        check(text.size() <= limits_.maxResponseBytes);
        const Reading& reading = Memo::instance().reading(text);
        const std::string& id = reading.requestId;
        // The model's window counts the maybes too, so it never remembers longer than the
        // session; only the certain ones are checked.
        const Taken how = taken(reading.type, reading.code);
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
        if (reading.type == "PREPARED") {
            prepared_.push_back(reading.preparedId);
        }
        const auto& listed = session_.preparations();
        check(std::equal(
            listed.begin(), listed.end(), store_.held.begin(), store_.held.end(),
            [](const auto& entry, const std::string& held) { return entry.first == held; }));
        check(store_.unknownReleases == 0);
    }

    FakeClock clock_;
    const HostLimits limits_;
    MemoryClipStore store_;
    RecordingLog log_;
    Session session_{store_, clock_, log_, limits_, PlatformDescription{"10.0.19045", "x86_64"}};
    std::deque<std::pair<std::string, bool>> recent_; // identifier, certainly taken as new
    std::vector<std::string> prepared_;
};

} // namespace

// The memo's table is made before the first run, so that no run is charged with it.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Memo::instance();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    Driver driver(size > 0 && (data[0] & 0x80) != 0);
    std::size_t start = 0;
    while (start <= input.size()) {
        const std::size_t end = std::min(input.find('\n', start), input.size());
        driver.step(input.substr(start, end - start));
        start = end + 1;
    }
    driver.finish();
    return 0;
}
