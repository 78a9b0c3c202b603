// The task dialog that offers Install / Repair, Test and Uninstall when no action was given.
#pragma once

#include "lib/system/WindowsCompat.h"
#include "setup/resources/ResourceIds.h"
#include "setup/ui/Action.h"

#include <array>
#include <commctrl.h>
#include <optional>

namespace setup {

inline constexpr int installButton = 101;
inline constexpr int testButton = 102;
inline constexpr int uninstallButton = 103;
inline constexpr int mainIconResource = SETUP_ICON_RESOURCE;

// The three command links in their order, with texts in the user's language.
std::array<TASKDIALOG_BUTTON, 3> taskDialogButtons();

// The complete configuration: title, icon, texts, command links and Cancel; every other member
// stays zero.
TASKDIALOGCONFIG taskDialogConfig(HINSTANCE instance,
                                  const std::array<TASKDIALOG_BUTTON, 3>& buttons);

// IDCANCEL gives none; 101 Install, 102 Test, and any other button Uninstall.
std::optional<Action> actionForButton(int button);

// Shows the dialog; throws Failure ("Cannot open Setup.") when it cannot be shown.
std::optional<Action> showTaskDialog();

} // namespace setup
