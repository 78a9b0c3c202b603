// For any parsed document, decoding either succeeds or refuses with one of its three codes, and
// the error answer for the refusal can always be built.
#include "host/protocol/Answer.h"
#include "host/protocol/ProtocolFailure.h"
#include "host/protocol/RequestDecoder.h"
#include "lib/json/JsonReader.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto document = pellarin::parseJson({reinterpret_cast<const char*>(data), size});
    if (!document) {
        return 0;
    }
    try {
        pellarin::decodeRequest(*document);
    } catch (const pellarin::ProtocolFailure& failure) {
        const auto code = failure.code();
        if (code != pellarin::ErrorCode::BadRequest &&
            code != pellarin::ErrorCode::UnsupportedVersion &&
            code != pellarin::ErrorCode::TooLarge) {
            std::abort();
        }
        const auto identity = pellarin::salvageIdentity(*document);
        const std::string text = pellarin::errorAnswerText(
            code, identity.requestId, identity.session.value_or(pellarin::defaultSessionRef),
            65536);
        if (!pellarin::parseJson(text)) {
            std::abort();
        }
    }
    return 0;
}
