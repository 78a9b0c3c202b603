// Turns one parsed request document into a typed Request, or refuses it with the first rule it
// breaks. A pure function of the document: no state, no files, no clock.
#pragma once

#include "host/protocol/Request.h"
#include "host/protocol/SessionRef.h"
#include "lib/json/JsonValue.h"

namespace pellarin {

// Throws ProtocolFailure (BAD_REQUEST, UNSUPPORTED_VERSION or TOO_LARGE). A PREPARE's Base64 text
// is decoded over its own storage in the document (also when a later rule refuses the request)
// and moved out of it rather than copied; everything else stays in place, so salvageIdentity still
// works on the document after a refusal.
Request decodeRequest(JsonValue& document);

// The request's session object; throws ProtocolFailure as decodeRequest does for it.
SessionRef decodeSession(const JsonValue& document);

} // namespace pellarin
