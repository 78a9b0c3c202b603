#include "host/HostOutput.h"

#include "host/HostConstants.h"
#include "lib/json/JsonWriter.h"
#include "lib/system/WindowsCompat.h"

#include <algorithm>
#include <climits>
#include <string>

namespace pellarin {

bool writeAll(void* handle, std::string_view bytes) {
    while (!bytes.empty()) {
        const DWORD request = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), ULONG_MAX));
        DWORD written = 0;
        if (!WriteFile(handle, bytes.data(), request, &written, nullptr) || written == 0) {
            return false;
        }
        bytes.remove_prefix(written);
    }
    return true;
}

void logLine(std::string_view word) {
    std::string line(logPrefix);
    line += word;
    line += '\n';
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), line.data(), static_cast<DWORD>(line.size()),
              &written, nullptr);
}

void printJsonLine(const JsonValue& document) {
    writeAll(GetStdHandle(STD_OUTPUT_HANDLE), serializeJson(document) + '\n');
}

} // namespace pellarin
