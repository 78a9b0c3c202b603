// The floor under a PREPARE's time in the browser: a native messaging host that reads each frame
// whole, in the host's 64 KiB reads, and answers at once, checking nothing. It takes the members
// it echoes from the frame's head, because the client writes the Base64 text last; what the
// browser's messaging costs is then its time, and the real host's own work is the rest.
#include "lib/system/WindowsCompat.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace {

constexpr std::size_t readChunkBytes = 65536;
constexpr std::size_t headBytes = 4096;

bool readExactly(HANDLE input, char* into, std::size_t length) {
    for (std::size_t at = 0; at < length;) {
        const std::size_t want = length - at < readChunkBytes ? length - at : readChunkBytes;
        DWORD read = 0;
        if (!ReadFile(input, into + at, static_cast<DWORD>(want), &read, nullptr) || read == 0) {
            return false;
        }
        at += read;
    }
    return true;
}

// The JSON text of a member's value in the head: a string with its quotes, a number, or an
// object without nested objects (the session).
std::string_view member(std::string_view head, std::string_view key) {
    const std::string name = "\"" + std::string(key) + "\":";
    const std::size_t start = head.find(name);
    if (start == std::string_view::npos) {
        return "null";
    }
    const std::size_t value = start + name.size();
    const char first = value < head.size() ? head[value] : '\0';
    std::size_t end = std::string_view::npos;
    if (first == '"') {
        end = head.find('"', value + 1);
    } else if (first == '{') {
        end = head.find('}', value);
    } else {
        end = head.find_first_of(",}", value);
        end = end == std::string_view::npos ? end : end - 1;
    }
    return end == std::string_view::npos ? "null" : head.substr(value, end + 1 - value);
}

std::string answerTo(std::string_view head) {
    const std::string envelope = std::string(R"("protocolVersion":"1.1","requestId":)") +
                                 std::string(member(head, "requestId")) + R"(,"session":)" +
                                 std::string(member(head, "session"));
    if (member(head, "type") == R"("HELLO")") {
        return R"({"capabilities":["file-handoff-1"],"helperVersion":"0.1.0",)"
               R"("platform":{"arch":"x86_64","os":"Windows","version":"floor"},)" +
               envelope + R"(,"type":"HELLO_OK"})";
    }
    return std::string(R"({"byteLength":)") + std::string(member(head, "byteLength")) +
           R"(,"clipId":)" + std::string(member(head, "clipId")) +
           R"(,"fileName":"floor.mid","generation":)" + std::string(member(head, "generation")) +
           R"(,"path":"C:\\floor\\00000000000000000000000000000000\\floor.mid",)"
           R"("preparedId":"00000000000000000000000000000000",)" +
           envelope + R"(,"sha256":)" + std::string(member(head, "sha256")) +
           R"(,"type":"PREPARED"})";
}

bool writeAll(HANDLE output, const std::string& bytes) {
    DWORD written = 0;
    return WriteFile(output, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
           written == bytes.size();
}

} // namespace

int wmain() {
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    const HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    std::string frame;
    for (;;) {
        unsigned char prefix[4] = {};
        if (!readExactly(input, reinterpret_cast<char*>(prefix), sizeof prefix)) {
            return 0;
        }
        const std::uint32_t length = static_cast<std::uint32_t>(prefix[0]) |
                                     static_cast<std::uint32_t>(prefix[1]) << 8U |
                                     static_cast<std::uint32_t>(prefix[2]) << 16U |
                                     static_cast<std::uint32_t>(prefix[3]) << 24U;
        frame.resize(length);
        if (!readExactly(input, frame.data(), length)) {
            return 0;
        }
        const std::string answer = answerTo(std::string_view(frame).substr(0, headBytes));
        const std::uint32_t size = static_cast<std::uint32_t>(answer.size());
        const std::string framed =
            std::string{static_cast<char>(size & 0xFFU), static_cast<char>(size >> 8U & 0xFFU),
                        static_cast<char>(size >> 16U & 0xFFU),
                        static_cast<char>(size >> 24U & 0xFFU)} +
            answer;
        if (!writeAll(output, framed)) {
            return 0;
        }
    }
}
