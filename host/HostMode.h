// Which mode the host runs, chosen from its first argument alone.
#pragma once

#include "lib/json/JsonValue.h"

#include <string_view>

namespace pellarin {

enum class HostMode { Version, SelfTest, Sweep, Messaging, CallerNotAllowed, Usage };

// The first argument as UTF-8; a missing or unconvertible argument is the empty text. The allowed
// origin is a build setting of the executable.
HostMode selectHostMode(std::string_view firstArgument, std::string_view allowedOrigin);

// {"helperVersion":...,"protocolVersion":...}: the answer to --version and the start of the
// --self-test document.
JsonValue versionDocument();

} // namespace pellarin
