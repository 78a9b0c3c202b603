// The HELLO the host handshake sends and how it judges the bytes that come back.
#include "host/protocol/FrameEncoding.h"
#include "host/protocol/ProtocolConstants.h"
#include "lib/system/WideText.h"
#include "pellarin/BuildSettings.h"
#include "setup/trust/HostHandshake.h"

#include <gtest/gtest.h>

namespace setup {
namespace {

const std::string goodAnswer =
    R"({"type":"HELLO_OK","requestId":"setup-hello","helperVersion":")" PELLARIN_VERSION R"(",)"
    R"("protocolVersion":"1.1","platform":{"os":"Windows","arch":"x86_64"},)"
    R"("capabilities":["file-handoff-1"]})";

TEST(HelloAnswer, RequestIsTheFixedText) {
    EXPECT_EQ(pellarin::setupHelloRequest.size(), 145u);
    EXPECT_EQ(pellarin::setupHelloRequest,
              "{\"type\":\"HELLO\",\"requestId\":\"setup-hello\",\"protocolVersion\":"
              "\"1.1\",\"session\":{\"id\":\"setup-check-session-01\",\"epoch\":1},"
              "\"extensionVersion\":\"0.1.0\"}");
}

TEST(HelloAnswer, CommandLineIsChromesOnWindows) {
    EXPECT_EQ(hostCommandLine(L"C:\\Program Files\\h.exe"),
              L"\"C:\\Program Files\\h.exe\" " + pellarin::toUtf16(PELLARIN_ALLOWED_ORIGIN) +
                  L" --parent-window=0");
}

TEST(HelloAnswer, OnlyOneMatchingFrameCounts) {
    const struct {
        const char* name;
        std::string bytes;
        std::optional<std::string> payload;
    } cases[] = {
        {"one frame", pellarin::encodeFrame("{}"), "{}"},
        {"empty payload", std::string("\0\0\0\0", 4), ""},
        {"trailing byte", pellarin::encodeFrame("{}") + "x", std::nullopt},
        {"second frame", pellarin::encodeFrame("{}") + pellarin::encodeFrame("{}"), std::nullopt},
        {"prefix too long", std::string("\x03\0\0\0{}", 6), std::nullopt},
        {"prefix in the high bytes", std::string("\0\0\0\x02{}", 6), std::nullopt},
        {"short header", std::string("\x02\0\0", 3), std::nullopt},
        {"nothing", "", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(singleFramePayload(c.bytes), c.payload) << c.name;
    }
}

std::string replaced(const std::string& text, const std::string& from, const std::string& to) {
    std::string out = text;
    const std::size_t at = out.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? out : out.replace(at, from.size(), to);
}

TEST(HelloAnswer, ChecksEveryListedMember) {
    const struct {
        const char* name;
        std::string payload;
        bool accepted;
    } cases[] = {
        {"good", goodAnswer, true},
        {"other order, extra members",
         R"({"capabilities":["file-handoff-1"],"session":{"id":"s","epoch":1},"extra":[1,2],)"
         R"("platform":{"arch":"x86_64","version":"10.0.19045","os":"Windows"},)"
         R"("protocolVersion":"1.1","helperVersion":")" PELLARIN_VERSION
         R"(","requestId":"setup-hello",)"
         R"("type":"HELLO_OK"})",
         true},
        {"last duplicate counts",
         replaced(goodAnswer, "{\"type\":\"HELLO_OK\"",
                  "{\"type\":\"ERROR\",\"type\":\"HELLO_OK\""),
         true},
        {"last duplicate spoils", goodAnswer.substr(0, goodAnswer.size() - 1) + ",\"type\":\"X\"}",
         false},
        {"not JSON", "HELLO_OK", false},
        {"not an object", "[1]", false},
        {"type", replaced(goodAnswer, "HELLO_OK", "ERROR"), false},
        {"requestId", replaced(goodAnswer, "setup-hello", "setup-hellO"), false},
        {"helperVersion", replaced(goodAnswer, "\"" PELLARIN_VERSION "\"", "\"0.0.99\""), false},
        {"helperVersion number", replaced(goodAnswer, "\"" PELLARIN_VERSION "\"", "0.1"), false},
        {"protocolVersion", replaced(goodAnswer, "\"1.1\"", "\"1.0\""), false},
        {"platform missing",
         replaced(goodAnswer, R"("platform":{"os":"Windows","arch":"x86_64"},)", ""), false},
        {"platform not an object",
         replaced(goodAnswer, R"({"os":"Windows","arch":"x86_64"})", "\"Windows\""), false},
        {"os", replaced(goodAnswer, "\"Windows\"", "\"windows\""), false},
        {"arch arm64", replaced(goodAnswer, "x86_64", "arm64"), false},
        {"second capability",
         replaced(goodAnswer, R"(["file-handoff-1"])", R"(["file-handoff-1","drag-2"])"), false},
        {"no capability", replaced(goodAnswer, R"(["file-handoff-1"])", "[]"), false},
        {"capability not a string", replaced(goodAnswer, R"(["file-handoff-1"])", "[1]"), false},
        {"capabilities not an array",
         replaced(goodAnswer, R"(["file-handoff-1"])", R"("file-handoff-1")"), false},
        {"capabilities missing", replaced(goodAnswer, R"(,"capabilities":["file-handoff-1"])", ""),
         false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isExpectedHelloAnswer(c.payload), c.accepted) << c.name;
    }
}

} // namespace
} // namespace setup
