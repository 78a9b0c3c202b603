// A test-only seam: every call of the file layer that changes the file system asks the installed
// hook first, so tests can make the N-th mutating call fail with a chosen Windows error. Without
// a hook the check is one empty-function test.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>

namespace pellarin::files {

enum class FileMutation {
    MakeFolder,
    MakeFile,
    Write,
    Flush,
    Rename,
    Delete,
    SetAcl,
};

// Returns 0 to let the call proceed, or the Windows error the call fails with.
using FileMutationHook = std::function<std::uint32_t(FileMutation)>;

// Installs a hook for the current scope; the previous hook comes back when it ends.
class ScopedFileMutationHook {
public:
    explicit ScopedFileMutationHook(FileMutationHook hook);
    ~ScopedFileMutationHook();
    ScopedFileMutationHook(const ScopedFileMutationHook&) = delete;
    ScopedFileMutationHook& operator=(const ScopedFileMutationHook&) = delete;

private:
    FileMutationHook previous_;
};

// The error a mutating call must fail with, or 0. Sets the thread's last error when non-zero.
std::uint32_t injectedFault(FileMutation mutation);

} // namespace pellarin::files
