// Any entry.json text: the tolerant reader gives what a plain reading of the record rules gives,
// member by member, times included; and every record it accepts, and one built directly from the
// input's bytes, writes back to a text that reads as the same record. Times out of a double's
// range (1e400) read as infinities, which JSON cannot carry back; the host only writes finite
// times, so those records are left out of the round trip.
#include "host/cache/EntryRecord.h"
#include "host/cache/EntryRecordText.h"
#include "lib/json/JsonReader.h"
#include "lib/text/Utf.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace {

using pellarin::EntryRecord;
using pellarin::EntryState;
using pellarin::JsonKind;
using pellarin::JsonValue;

void check(bool condition) {
    if (!condition) {
        std::abort();
    }
}

const JsonValue* last(const JsonValue& object, std::string_view key, JsonKind kind) {
    const JsonValue* found = nullptr;
    for (const auto& member : object.members) {
        if (member.key == key) {
            found = &member.value;
        }
    }
    return found != nullptr && found->kind == kind ? found : nullptr;
}

// Toward zero; from -2^bits and 2^bits on (the type's range as a double) its nearest end.
template <typename Integer> Integer towardZero(double x, double bound) {
    const double t = std::trunc(x);
    return t < -bound   ? std::numeric_limits<Integer>::min()
           : t >= bound ? std::numeric_limits<Integer>::max()
                        : static_cast<Integer>(t);
}

std::optional<EntryRecord> reference(std::string_view text) {
    const auto document = pellarin::parseJson(text);
    if (!document || document->kind != JsonKind::Object) {
        return std::nullopt;
    }
    const JsonValue* strings[4];
    const char* const stringNames[] = {"preparedId", "state", "fileName", "sha256"};
    const JsonValue* numbers[3];
    const char* const numberNames[] = {"byteLength", "createdAt", "touchedAt"};
    for (int i = 0; i < 4; ++i) {
        if (!(strings[i] = last(*document, stringNames[i], JsonKind::String))) {
            return std::nullopt;
        }
    }
    for (int i = 0; i < 3; ++i) {
        if (!(numbers[i] = last(*document, numberNames[i], JsonKind::Number))) {
            return std::nullopt;
        }
    }
    EntryRecord record;
    const std::string& state = strings[1]->text;
    if (state == "prepared") {
        record.state = EntryState::Prepared;
    } else if (state == "armed") {
        record.state = EntryState::Armed;
    } else if (state == "published") {
        record.state = EntryState::Published;
    } else {
        return std::nullopt;
    }
    const JsonValue* version = last(*document, "version", JsonKind::Number);
    record.version = version ? towardZero<std::int32_t>(version->number, 0x1p31) : 1;
    record.preparedId = strings[0]->text;
    record.fileName = strings[2]->text;
    record.sha256 = strings[3]->text;
    record.byteLength = towardZero<std::int64_t>(numbers[0]->number, 0x1p63);
    record.createdAt = numbers[1]->number;
    record.touchedAt = numbers[2]->number;
    if (const JsonValue* retainUntil = last(*document, "retainUntil", JsonKind::Number)) {
        record.retainUntil = retainUntil->number;
    }
    const JsonValue* clipId = last(*document, "clipId", JsonKind::String);
    const JsonValue* generation = last(*document, "generation", JsonKind::Number);
    if (clipId && generation) {
        record.clip = pellarin::ClipGeneration{
            clipId->text, towardZero<std::int64_t>(generation->number, 0x1p63)};
    }
    return record;
}

bool same(const EntryRecord& a, const EntryRecord& b) {
    return a.version == b.version && a.preparedId == b.preparedId && a.state == b.state &&
           a.fileName == b.fileName && a.byteLength == b.byteLength && a.sha256 == b.sha256 &&
           a.createdAt == b.createdAt && a.touchedAt == b.touchedAt &&
           a.retainUntil == b.retainUntil && a.clip.has_value() == b.clip.has_value() &&
           (!a.clip ||
            (a.clip->clipId == b.clip->clipId && a.clip->generation == b.clip->generation));
}

bool finiteTimes(const EntryRecord& record) {
    return std::isfinite(record.createdAt) && std::isfinite(record.touchedAt) &&
           (!record.retainUntil || std::isfinite(*record.retainUntil));
}

void checkRoundTrip(const EntryRecord& record) {
    const auto again = pellarin::parseEntryRecord(pellarin::encodeEntryRecord(record));
    check(again && same(*again, record));
}

// A record whose every member comes from the input, each different from its neighbours.
std::optional<EntryRecord> recordFrom(const std::uint8_t* data, std::size_t size) {
    if (size < 40) {
        return std::nullopt;
    }
    const auto number = [&](std::size_t at) {
        double x;
        std::memcpy(&x, data + at, 8);
        return x;
    };
    EntryRecord record;
    record.version = static_cast<std::int32_t>(data[0] | data[1] << 8);
    record.state = static_cast<EntryState>(data[2] % 3);
    std::uint64_t bits;
    std::memcpy(&bits, data + 8, 8);
    record.byteLength = static_cast<std::int64_t>(bits & 0x1FFFFFFFFFFFFF); // exact as a double
    record.createdAt = number(16);
    record.touchedAt = number(24);
    if (data[3] % 2 == 0) {
        record.retainUntil = number(32);
    }
    const std::string_view rest(reinterpret_cast<const char*>(data + 40), size - 40);
    record.preparedId = std::string(rest.substr(0, rest.size() / 4));
    record.fileName = std::string(rest.substr(rest.size() / 4, rest.size() / 4));
    record.sha256 = std::string(rest.substr(2 * (rest.size() / 4), rest.size() / 4));
    if (data[4] % 2 == 0) {
        // A generation exact as a double, as the writer's numbers are.
        record.clip = pellarin::ClipGeneration{std::string(rest.substr(3 * (rest.size() / 4))),
                                               static_cast<std::int64_t>(bits >> 11)};
    }
    const auto valid = [](const std::string& t) {
        const std::u32string codePoints = pellarin::decodeUtf8(t);
        return pellarin::encodeUtf8(codePoints) == t &&
               std::all_of(codePoints.begin(), codePoints.end(),
                           [](char32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); });
    };
    if (!finiteTimes(record) || !valid(record.preparedId) || !valid(record.fileName) ||
        !valid(record.sha256) || (record.clip && !valid(record.clip->clipId))) {
        return std::nullopt;
    }
    return record;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto record = pellarin::parseEntryRecord(text);
    const auto expected = reference(text);
    check(record.has_value() == expected.has_value());
    if (record) {
        check(same(*record, *expected));
        if (finiteTimes(*record)) {
            checkRoundTrip(*record);
        }
    }
    if (const auto built = recordFrom(data, size)) {
        checkRoundTrip(*built);
    }
    return 0;
}
