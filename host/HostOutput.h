// The host's three ways of writing: whole byte strings to a handle, one-word log lines on
// standard error, and JSON documents as one line on standard output.
#pragma once

#include "host/LogSink.h"
#include "lib/json/JsonValue.h"

#include <string_view>

namespace pellarin {

// Writes every byte, asking each call for all that remain; false as soon as a write fails or
// makes no progress. The handle is a Windows HANDLE.
bool writeAll(void* handle, std::string_view bytes);

// "pellarin-native-host: <word>\n" in one write to standard error; the result is ignored.
void logLine(std::string_view word);

class StandardErrorLog final : public LogSink {
public:
    void line(std::string_view word) override { logLine(word); }
};

// The compact document and one line feed on standard output; a failed write is ignored.
void printJsonLine(const JsonValue& document);

} // namespace pellarin
