// setup-entry-probe: the setup's real entry, dialogs and message boxes with a recording action
// runner in place of the install transaction, so that dialog tests can see which action a button
// reached. PELLARIN_PROBE_RECORD names the file that gets one line per action run;
// PELLARIN_PROBE_FAIL=1 makes the action fail with the update failure text.
#include "lib/system/UniqueResource.h"
#include "lib/system/WindowsCompat.h"
#include "setup/entry/Entry.h"
#include "setup/entry/WindowsEntryServices.h"
#include "setup/ui/Failure.h"
#include "setup/ui/Localization.h"

#include <string>

namespace setup {
namespace {

// The real services, with the recording runner in place of the real one.
class ProbeServices final : public WindowsEntryServices {
public:
    void runAction(Action action, bool qa, bool replaceLegacy) override;
};

void ProbeServices::runAction(Action action, bool qa, bool replaceLegacy) {
    wchar_t path[1024] = {};
    const DWORD length = GetEnvironmentVariableW(L"PELLARIN_PROBE_RECORD", path, 1024);
    if (length > 0 && length < 1024) {
        const pellarin::files::UniqueHandle file(CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ,
                                                      nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                                      nullptr));
        const std::string line = "action=" + std::to_string(static_cast<int>(action)) +
                                 " qa=" + std::to_string(qa) +
                                 " legacy=" + std::to_string(replaceLegacy) + "\n";
        DWORD written = 0;
        WriteFile(file.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    }
    wchar_t fail[4] = {};
    if (GetEnvironmentVariableW(L"PELLARIN_PROBE_FAIL", fail, 4) == 1 && fail[0] == L'1') {
        throw Failure(localized(texts::updateFailure));
    }
}

} // namespace
} // namespace setup

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    setup::ProbeServices services;
    return setup::runEntry(setup::processArguments(), services);
}
