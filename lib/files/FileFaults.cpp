/*
 * Keeps one process-wide hook, which scopes swap in and put back and injectedFault asks. Nested
 * scopes must end in reverse order, or an outdated hook is restored.
 */
#include "lib/files/FileFaults.h"

#include "lib/system/WindowsCompat.h"

namespace pellarin::files {
namespace {

FileMutationHook& installedHook() {
    static FileMutationHook hook;
    return hook;
}

} // namespace

ScopedFileMutationHook::ScopedFileMutationHook(FileMutationHook hook)
    : previous_(std::exchange(installedHook(), std::move(hook))) {}

ScopedFileMutationHook::~ScopedFileMutationHook() {
    installedHook() = std::move(previous_);
}

std::uint32_t injectedFault(FileMutation mutation) {
    const FileMutationHook& hook = installedHook();
    if (!hook) {
        return 0;
    }
    const std::uint32_t error = hook(mutation);
    if (error != 0) {
        // Lets callers that read GetLastError see the injected error as if Windows had set it.
        SetLastError(error);
    }
    return error;
}

} // namespace pellarin::files
