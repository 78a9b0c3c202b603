// Base64 decoding of a maximal clip's text (22369624 characters) against memcpy of the same text:
// decodeBase64 into a new buffer (as the floor program decodes), and each of the two paths (the
// AVX2 one where the CPU has it) into a warm buffer and over the text itself, as the host decodes.
#include "host/protocol/Base64.h"
#include "host/protocol/Base64Paths.h"
#include "tools/bench/BenchTable.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

int main() {
    using pellarin::base64::Path;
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
    std::vector<unsigned char> out(text.size() / 4 * 3 + pellarin::base64::outSlack);

    const bool avx2 = pellarin::base64::cpuHasAvx2();
    bench::Table table("decodeBase64 of a 16 MiB clip's text (" + std::to_string(text.size()) +
                       " characters); AVX2 " + (avx2 ? "present" : "absent"));
    const double bytes = static_cast<double>(text.size());
    table.measure("memcpy of the text", bytes, [&] {
        std::memcpy(copy.data(), text.data(), text.size());
        bench::keep(copy);
    });
    table.measure("decodeBase64 (new buffer)", bytes, [&] {
        const auto decoded = pellarin::decodeBase64(text);
        bench::keep(decoded);
    });
    for (const Path path : {Path::Scalar, Path::Avx2}) {
        if (path == Path::Avx2 && !avx2) {
            continue;
        }
        const std::string name = path == Path::Avx2 ? "AVX2" : "scalar";
        table.measure(name + " path into a warm buffer", bytes, [&] {
            const auto written = pellarin::base64::decode(path, text, out.data());
            bench::keep(written);
        });
        // Over the text itself; the copy that restores the text is not timed.
        double best = 1e300;
        for (int i = 0; i < 5; ++i) {
            std::memcpy(copy.data(), text.data(), text.size());
            const auto start = std::chrono::steady_clock::now();
            const auto written =
                pellarin::base64::decode(path, copy, reinterpret_cast<unsigned char*>(copy.data()));
            const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
            bench::keep(written);
            best = std::min(best, elapsed.count());
        }
        table.add(name + " path over the text itself", best, bytes);
    }
    table.print("memcpy of the text");
    return 0;
}
