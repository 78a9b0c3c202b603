// One decoded request of one of the six kinds. Strings are UTF-8 exactly as they came.
#pragma once

#include "host/protocol/SessionRef.h"

#include <cstdint>
#include <string>
#include <variant>

namespace pellarin {

struct HelloRequest {
    std::string extensionVersion;
};

struct PrepareRequest {
    std::string clipId;
    std::int64_t generation = 0;
    std::int64_t byteLength = 0;
    std::string sha256;
    std::string clip;          // midiBase64 decoded: up to 16 MiB, in the frame's own buffer
    std::string suggestedName; // as sent, not trimmed
};

struct ArmRequest {
    std::string preparedId;
    std::string clipId;
    std::int64_t generation = 0;
    std::string sha256;
};

struct CancelRequest {
    std::string token;
};

struct ReleaseRequest {
    std::string preparedId;
};

struct StatusRequest {};

using RequestPayload = std::variant<HelloRequest, PrepareRequest, ArmRequest, CancelRequest,
                                    ReleaseRequest, StatusRequest>;

struct Request {
    std::string requestId;
    std::string protocolVersion;
    std::string sessionId;
    std::int64_t epoch = 0;
    RequestPayload payload;

    SessionRef session() const { return {sessionId, epoch}; }
};

} // namespace pellarin
