#include "setup/entry/CommandLine.h"

#include <gtest/gtest.h>
#include <vector>

namespace setup {
namespace {

struct Case {
    std::vector<std::wstring> arguments;
    std::optional<CommandLine> expected; // none: exit code 64
};

std::string describe(const std::vector<std::wstring>& arguments) {
    std::string text;
    for (const std::wstring& argument : arguments) {
        text += std::string(argument.begin(), argument.end()) + " ";
    }
    return text;
}

TEST(CommandLine, ParsesAndCombinesLikeTheTable) {
    using A = Action;
    const std::vector<Case> cases = {
        {{}, CommandLine{}},
        {{L"--install"}, CommandLine{A::Install, false, false, false}},
        {{L"--test"}, CommandLine{A::Test, false, false, false}},
        {{L"--uninstall"}, CommandLine{A::Uninstall, false, false, false}},
        {{L"--qa"}, CommandLine{std::nullopt, true, false, false}},
        {{L"--qa", L"--qa", L"--test", L"--qa"}, CommandLine{A::Test, true, false, false}},
        {{L"--quiet", L"--uninstall", L"--qa"}, CommandLine{A::Uninstall, true, true, false}},
        {{L"--replace-legacy", L"--install"}, CommandLine{A::Install, false, false, true}},
        {{L"--install", L"--replace-legacy", L"--replace-legacy"},
         CommandLine{A::Install, false, false, true}},
        // Unknown arguments and repeated actions.
        {{L"--Install"}, std::nullopt},
        {{L"--install", L"--install"}, std::nullopt},
        {{L"--install", L"--test"}, std::nullopt},
        {{L"--uninstall", L"--qa", L"--uninstall"}, std::nullopt},
        {{L"install"}, std::nullopt},
        {{L"--install "}, std::nullopt},
        {{L""}, std::nullopt},
        {{L"--qa", L"/install"}, std::nullopt},
        // Quiet needs QA and an action.
        {{L"--quiet", L"--test"}, std::nullopt},
        {{L"--quiet", L"--qa"}, std::nullopt},
        {{L"--quiet"}, std::nullopt},
        // The developer takeover only with a plain Install.
        {{L"--replace-legacy"}, std::nullopt},
        {{L"--replace-legacy", L"--test"}, std::nullopt},
        {{L"--replace-legacy", L"--uninstall"}, std::nullopt},
        {{L"--replace-legacy", L"--install", L"--qa"}, std::nullopt},
        {{L"--replace-legacy", L"--qa"}, std::nullopt},
        {{L"--replace-legacy", L"--install", L"--qa", L"--quiet"}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(describe(c.arguments));
        const std::optional<CommandLine> parsed = parseCommandLine(c.arguments);
        ASSERT_EQ(parsed.has_value(), c.expected.has_value());
        if (!parsed) {
            continue;
        }
        EXPECT_EQ(parsed->action, c.expected->action);
        EXPECT_EQ(parsed->qa, c.expected->qa);
        EXPECT_EQ(parsed->quiet, c.expected->quiet);
        EXPECT_EQ(parsed->replaceLegacy, c.expected->replaceLegacy);
    }
}

TEST(CommandLine, ActionsCarryTheirNumbers) {
    EXPECT_EQ(static_cast<int>(Action::Install), 0);
    EXPECT_EQ(static_cast<int>(Action::Test), 1);
    EXPECT_EQ(static_cast<int>(Action::Uninstall), 2);
}

} // namespace
} // namespace setup
