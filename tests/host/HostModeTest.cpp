#include "host/HostMode.h"

#include "lib/json/JsonWriter.h"
#include "pellarin/BuildSettings.h"

#include <gtest/gtest.h>

namespace pellarin {
namespace {

constexpr std::string_view origin = "chrome-extension://hjfmpocbnelkdgaihpbjmfoclnekgdia/";

TEST(HostMode, FirstArgumentSelectsTheMode) {
    const struct {
        std::string argument;
        HostMode mode;
    } cases[] = {
        {"--version", HostMode::Version},
        {"--self-test", HostMode::SelfTest},
        {"--sweep", HostMode::Sweep},
        {"chrome-extension://hjfmpocbnelkdgaihpbjmfoclnekgdia/", HostMode::Messaging},
        {"chrome-extension://", HostMode::CallerNotAllowed},
        {"chrome-extension://hjfmpocbnelkdgaihpbjmfoclnekgdia", HostMode::CallerNotAllowed},
        {"chrome-extension://HJFMPOCBNELKDGAIHPBJMFOCLNEKGDIA/", HostMode::CallerNotAllowed},
        {"chrome-extension://hjfmpocbnelkdgaihpbjmfoclnekgdia//", HostMode::CallerNotAllowed},
        {"CHROME-EXTENSION://hjfmpocbnelkdgaihpbjmfoclnekgdia/", HostMode::Usage},
        {"chrome-extension:/", HostMode::Usage},
        {"", HostMode::Usage},
        {"--VERSION", HostMode::Usage},
        {"-version", HostMode::Usage},
        {"version", HostMode::Usage},
        {"--version ", HostMode::Usage},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(selectHostMode(c.argument, origin), c.mode) << c.argument;
    }
}

TEST(HostMode, VersionDocumentBytes) {
    EXPECT_EQ(serializeJson(versionDocument()),
              R"({"helperVersion":")" PELLARIN_VERSION R"(","protocolVersion":"1.1"})");
}

} // namespace
} // namespace pellarin
