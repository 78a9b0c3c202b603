#include "setup/WindowsEntryServices.h"

#include "lib/system/WindowsCompat.h"
#include "setup/Localization.h"
#include "setup/RunAction.h"
#include "setup/TaskDialog.h"

#include <shellapi.h>

namespace setup {
namespace {

int showMessage(const wchar_t* text, UINT style) {
    return MessageBoxW(nullptr, text, localized(texts::caption), style);
}

} // namespace

pellarin::PlatformDescription WindowsEntryServices::platform() {
    return pellarin::describePlatform();
}

std::optional<Action> WindowsEntryServices::chooseAction() {
    return showTaskDialog();
}

bool WindowsEntryServices::confirm(const wchar_t* text) {
    return showMessage(text, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
}

void WindowsEntryServices::inform(const wchar_t* text) {
    showMessage(text, MB_ICONINFORMATION);
}

void WindowsEntryServices::reportFailure(const wchar_t* text) {
    showMessage(text, MB_ICONERROR);
}

void WindowsEntryServices::runAction(Action action, bool qa, bool replaceLegacy) {
    setup::runAction(action, qa, replaceLegacy);
}

std::optional<std::vector<std::wstring>> processArguments() {
    int count = 0;
    wchar_t** const list = CommandLineToArgvW(GetCommandLineW(), &count);
    if (list == nullptr) {
        return std::nullopt;
    }
    std::vector<std::wstring> arguments;
    try {
        arguments.assign(list, list + count);
    } catch (...) {
        LocalFree(list);
        throw;
    }
    LocalFree(list);
    return arguments;
}

} // namespace setup
