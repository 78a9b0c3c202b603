// Where the host's one-word log lines go: standard error in the program, a record in the portable
// tests and fuzzers.
#pragma once

#include <string_view>

namespace pellarin {

class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void line(std::string_view word) = 0;
};

} // namespace pellarin
