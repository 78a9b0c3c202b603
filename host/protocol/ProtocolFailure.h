// A refused request: the code reaches the wire, the short English text only the logs and tests.
#pragma once

#include "host/protocol/ErrorCode.h"

#include <stdexcept>
#include <string>

namespace pellarin {

class ProtocolFailure : public std::runtime_error {
public:
    ProtocolFailure(ErrorCode code, const std::string& text)
        : std::runtime_error(text), code_(code) {}

    ErrorCode code() const { return code_; }

private:
    ErrorCode code_;
};

} // namespace pellarin
