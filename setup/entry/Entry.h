// The setup program's flow from command line to exit code: architecture check, dialog or
// command-line action, confirmations, the action, and the one message that reports it.
#pragma once

#include "lib/system/PlatformDescription.h"
#include "setup/ui/Action.h"

#include <optional>
#include <string>
#include <vector>

namespace setup {

inline constexpr int exitSuccess = 0;
inline constexpr int exitFailure = 1;
inline constexpr int exitUsage = 64;

// Everything the flow asks of the outside world. The program uses the Windows implementation;
// tests substitute one that records and scripts the answers.
class EntryServices {
public:
    virtual ~EntryServices() = default;
    virtual pellarin::PlatformDescription platform() = 0;
    // The task dialog; none when it was closed or cancelled. Throws Failure when it cannot open.
    virtual std::optional<Action> chooseAction() = 0;
    // A Yes/No question with No as default; true only for Yes.
    virtual bool confirm(const wchar_t* text) = 0;
    virtual void inform(const wchar_t* text) = 0;
    virtual void reportFailure(const wchar_t* text) = 0;
    virtual void runAction(Action action, bool qa, bool replaceLegacy) = 0;
};

// The full argument list including the program name, or none when it could not be split.
int runEntry(const std::optional<std::vector<std::wstring>>& arguments, EntryServices& services);

} // namespace setup
