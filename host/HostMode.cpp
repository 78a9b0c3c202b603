#include "host/HostMode.h"

#include "host/HostConstants.h"

namespace pellarin {

HostMode selectHostMode(std::string_view firstArgument, std::string_view allowedOrigin) {
    if (firstArgument == "--version") {
        return HostMode::Version;
    }
    if (firstArgument == "--self-test") {
        return HostMode::SelfTest;
    }
    if (firstArgument == "--sweep") {
        return HostMode::Sweep;
    }
    if (firstArgument == allowedOrigin) {
        return HostMode::Messaging;
    }
    if (firstArgument.starts_with(originSchemePrefix)) {
        return HostMode::CallerNotAllowed;
    }
    return HostMode::Usage;
}

JsonValue versionDocument() {
    return JsonValue::object({{"helperVersion", std::string(helperVersion)},
                              {"protocolVersion", std::string(protocolVersion)}});
}

} // namespace pellarin
