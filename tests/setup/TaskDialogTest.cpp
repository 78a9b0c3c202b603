#include "setup/ui/TaskDialog.h"

#include "setup/ui/Localization.h"

#include <cstring>
#include <gtest/gtest.h>

namespace setup {
namespace {

TEST(TaskDialog, ConfigurationHasExactlyTheDesignedMembers) {
    const std::array<TASKDIALOG_BUTTON, 3> buttons = taskDialogButtons();
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    const TASKDIALOGCONFIG config = taskDialogConfig(instance, buttons);

    EXPECT_EQ(config.cbSize, sizeof(TASKDIALOGCONFIG));
    EXPECT_EQ(config.hwndParent, nullptr);
    EXPECT_EQ(config.hInstance, instance);
    EXPECT_EQ(config.dwFlags, 0x01000018u);
    EXPECT_EQ(config.dwCommonButtons,
              static_cast<TASKDIALOG_COMMON_BUTTON_FLAGS>(TDCBF_CANCEL_BUTTON));
    EXPECT_EQ(config.pszMainIcon, MAKEINTRESOURCEW(SETUP_ICON_RESOURCE));
    EXPECT_EQ(config.cButtons, 3u);
    EXPECT_EQ(config.pButtons, buttons.data());

    // Every member not checked above is zero: copy the record, clear the checked members, and
    // compare with an all-zero record.
    TASKDIALOGCONFIG rest = config;
    rest.cbSize = 0;
    rest.hInstance = nullptr;
    rest.dwFlags = 0;
    rest.dwCommonButtons = 0;
    rest.pszWindowTitle = nullptr;
    rest.pszMainIcon = nullptr;
    rest.pszMainInstruction = nullptr;
    rest.pszContent = nullptr;
    rest.cButtons = 0;
    rest.pButtons = nullptr;
    const TASKDIALOGCONFIG zero{};
    EXPECT_EQ(std::memcmp(&rest, &zero, sizeof rest), 0);
}

TEST(TaskDialog, ButtonsComeInOrderWithTheirIdentifiers) {
    const std::array<TASKDIALOG_BUTTON, 3> buttons = taskDialogButtons();
    EXPECT_EQ(buttons[0].nButtonID, 101);
    EXPECT_EQ(buttons[1].nButtonID, 102);
    EXPECT_EQ(buttons[2].nButtonID, 103);
    EXPECT_EQ(std::wstring(buttons[1].pszButtonText), localized(texts::testLink));
    EXPECT_EQ(std::wstring(buttons[2].pszButtonText), localized(texts::uninstallLink));
}

TEST(TaskDialog, PressedButtonsMapToActions) {
    EXPECT_EQ(actionForButton(IDCANCEL), std::nullopt);
    EXPECT_EQ(actionForButton(101), Action::Install);
    EXPECT_EQ(actionForButton(102), Action::Test);
    EXPECT_EQ(actionForButton(103), Action::Uninstall);
    EXPECT_EQ(actionForButton(IDOK), Action::Uninstall);
}

} // namespace
} // namespace setup
