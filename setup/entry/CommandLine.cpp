#include "setup/entry/CommandLine.h"

#include <string_view>

namespace setup {
namespace {

std::optional<Action> actionNamed(std::wstring_view argument) {
    if (argument == L"--install") {
        return Action::Install;
    }
    if (argument == L"--test") {
        return Action::Test;
    }
    if (argument == L"--uninstall") {
        return Action::Uninstall;
    }
    return std::nullopt;
}

bool combinationAllowed(const CommandLine& line) {
    if (line.quiet && (!line.qa || !line.action)) {
        return false;
    }
    return !line.replaceLegacy || (line.action == Action::Install && !line.qa);
}

} // namespace

std::optional<CommandLine> parseCommandLine(std::span<const std::wstring> arguments) {
    CommandLine line;
    for (const std::wstring& argument : arguments) {
        if (argument == L"--qa") {
            line.qa = true;
        } else if (argument == L"--quiet") {
            line.quiet = true;
        } else if (argument == L"--replace-legacy") {
            line.replaceLegacy = true;
        } else {
            const std::optional<Action> action = actionNamed(argument);
            if (!action || line.action) {
                return std::nullopt;
            }
            line.action = action;
        }
    }
    if (!combinationAllowed(line)) {
        return std::nullopt;
    }
    return line;
}

} // namespace setup
