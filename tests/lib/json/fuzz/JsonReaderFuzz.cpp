// Whatever the reader accepts must come back unchanged through the writer and the reader again;
// nothing may crash or run out of stack, however deep the input nests.
#include "lib/json/JsonReader.h"
#include "lib/json/JsonWriter.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string error;
    const auto value = pellarin::parseJson(text, &error);
    if (!value) {
        if (error.empty()) {
            std::abort();
        }
        return 0;
    }
    const std::string canonical = pellarin::serializeJson(*value);
    const auto again = pellarin::parseJson(canonical);
    if (!again || pellarin::serializeJson(*again) != canonical) {
        std::abort();
    }
    return 0;
}
