// A test-only seam: every file-system or registry call that changes something asks the installed
// hook first, so tests can make the N-th change fail with a chosen Windows error. Without a hook
// the check is one empty-function test.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>

namespace pellarin::files {

enum class Mutation {
    MakeFolder,
    MakeFile,
    Write,
    Flush,
    Rename,
    Delete,
    SetAcl,
    CreateKey,
    SetValue,
    DeleteValue,
    DeleteKey,
    FlushKey,
};

// Returns 0 to let the call proceed, or the Windows error the call fails with.
using MutationHook = std::function<std::uint32_t(Mutation)>;

// Installs a hook for the current scope; the previous hook comes back when it ends. Threads that
// mutate while it lives may call the hook; installing is the installing thread's alone.
class ScopedMutationHook {
public:
    explicit ScopedMutationHook(MutationHook hook);
    ~ScopedMutationHook();
    ScopedMutationHook(const ScopedMutationHook&) = delete;
    ScopedMutationHook& operator=(const ScopedMutationHook&) = delete;

private:
    MutationHook previous_;
};

// The error a mutating call must fail with, or 0. Sets the thread's last error when non-zero.
std::uint32_t injectedFault(Mutation mutation);

// The exit code of a process that crashAt ended.
inline constexpr std::uint32_t crashExitCode = 86;

// For transaction tests: counts the changes made while it lives, on any thread, and fails the
// chosen one with ERROR_ACCESS_DENIED, as a protected file or key would, or ends the process there
// as a crash or a power cut would.
class MutationFaults {
public:
    MutationFaults();
    MutationFaults(const MutationFaults&) = delete;
    MutationFaults& operator=(const MutationFaults&) = delete;

    // 1 fails the next change, 2 the one after it, and so on; 0 never fails.
    void failNumber(int number);
    // Fails with this error instead of ERROR_ACCESS_DENIED (ERROR_DISK_FULL, say).
    void failWith(std::uint32_t error);
    // Ends the process at once, without unwinding or any clean-up, just before the chosen change
    // (counted as failNumber counts); 0 never does.
    void crashAt(int number);
    // Called before every change, so a test can see their order.
    void observe(std::function<void(Mutation)> observer);

private:
    std::uint32_t decide(Mutation mutation);

    std::mutex mutex_;
    int failing_ = 0;
    bool crashing_ = false;
    std::uint32_t error_;
    int counted_ = 0;
    std::function<void(Mutation)> observer_;
    ScopedMutationHook hook_;
};

} // namespace pellarin::files
