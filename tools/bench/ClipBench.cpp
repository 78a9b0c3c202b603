// decodeBase64 of a maximal clip's text (22369624 characters) against memcpy of the same text.
#include "host/session/Base64.h"
#include "tools/bench/BenchTable.h"

#include <cstring>
#include <string>

int main() {
    const std::size_t clipBytes = 16777216;
    std::string text;
    text.reserve((clipBytes + 2) / 3 * 4);
    static constexpr char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < (clipBytes + 2) / 3 * 4; ++i) {
        text += alphabet[(i * 2654435761u >> 7) & 63];
    }
    text.replace(text.size() - 2, 2, "==");
    std::string copy(text.size(), '\0');

    bench::Table table("decodeBase64 of a 16 MiB clip's text (" + std::to_string(text.size()) +
                       " characters)");
    const double bytes = static_cast<double>(text.size());
    table.measure("memcpy of the text", bytes, [&] {
        std::memcpy(copy.data(), text.data(), text.size());
        bench::keep(copy);
    });
    table.measure("decodeBase64", bytes, [&] {
        const auto decoded = pellarin::decodeBase64(text);
        bench::keep(decoded);
    });
    table.print("memcpy of the text");
    return 0;
}
