#include "setup/ui/TaskDialog.h"

#include "setup/ui/Failure.h"
#include "setup/ui/Localization.h"

namespace setup {

std::array<TASKDIALOG_BUTTON, 3> taskDialogButtons() {
    return {{{installButton, localized(texts::installLink)},
             {testButton, localized(texts::testLink)},
             {uninstallButton, localized(texts::uninstallLink)}}};
}

TASKDIALOGCONFIG taskDialogConfig(HINSTANCE instance,
                                  const std::array<TASKDIALOG_BUTTON, 3>& buttons) {
    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof config;
    config.hInstance = instance;
    config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_USE_COMMAND_LINKS | TDF_SIZE_TO_CONTENT;
    config.dwCommonButtons = TDCBF_CANCEL_BUTTON;
    config.pszWindowTitle = localized(texts::caption);
    config.pszMainIcon = MAKEINTRESOURCEW(mainIconResource);
    config.pszMainInstruction = localized(texts::mainInstruction);
    config.pszContent = localized(texts::dialogContent);
    config.cButtons = static_cast<UINT>(buttons.size());
    config.pButtons = buttons.data();
    return config;
}

std::optional<Action> actionForButton(int button) {
    switch (button) {
    case IDCANCEL:
        return std::nullopt;
    case installButton:
        return Action::Install;
    case testButton:
        return Action::Test;
    default:
        return Action::Uninstall;
    }
}

std::optional<Action> showTaskDialog() {
    const std::array<TASKDIALOG_BUTTON, 3> buttons = taskDialogButtons();
    const TASKDIALOGCONFIG config = taskDialogConfig(GetModuleHandleW(nullptr), buttons);
    int pressed = IDCANCEL;
    // Imported by ordinal 345 through the import library that setup/CMakeLists.txt makes.
    if (FAILED(TaskDialogIndirect(&config, &pressed, nullptr, nullptr))) {
        throw Failure(localized(texts::dialogFailed));
    }
    return actionForButton(pressed);
}

} // namespace setup
