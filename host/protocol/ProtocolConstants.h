// What the host and the setup's handshake both name on the wire: the versions, the one capability
// and the HELLO that the setup sends.
#pragma once

#include "pellarin/BuildSettings.h"

#include <string_view>

// A macro only so that the fixed HELLO text below can spell it.
#define PELLARIN_PROTOCOL_VERSION "1.1"

namespace pellarin {

inline constexpr std::string_view helperVersion = PELLARIN_VERSION;
inline constexpr std::string_view protocolVersion = PELLARIN_PROTOCOL_VERSION;
inline constexpr std::string_view handoffCapability = "file-handoff-1";
inline constexpr std::string_view platformOs = "Windows";

// The setup's one request: fixed compact JSON, 145 bytes of ASCII. The extension version it
// claims is not the bridge's own; the host never reads it.
inline constexpr std::string_view setupHelloRequest =
    R"({"type":"HELLO","requestId":"setup-hello","protocolVersion":")" PELLARIN_PROTOCOL_VERSION
    R"(","session":{"id":"setup-check-session-01","epoch":1},"extensionVersion":"0.1.0"})";
inline constexpr std::string_view setupHelloRequestId = "setup-hello";

} // namespace pellarin
