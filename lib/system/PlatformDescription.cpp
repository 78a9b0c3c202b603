#include "lib/system/PlatformDescription.h"

#include "lib/system/WindowsCompat.h"

namespace pellarin {
namespace {

// Layout of RTL_OSVERSIONINFOW (276 bytes), which mingw's user-mode headers do not declare.
struct OsVersionInfo {
    ULONG size;
    ULONG major;
    ULONG minor;
    ULONG build;
    ULONG platformId;
    WCHAR servicePack[128];
};
static_assert(sizeof(OsVersionInfo) == 276);

using RtlGetVersionFn = LONG(WINAPI*)(OsVersionInfo*);
using IsWow64Process2Fn = BOOL(WINAPI*)(HANDLE, USHORT*, USHORT*);

template <typename Fn> Fn lookUp(const wchar_t* module, const char* name) {
    const HMODULE handle = GetModuleHandleW(module);
    if (handle == nullptr) {
        return nullptr;
    }
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(handle, name)));
}

} // namespace

PlatformDescription describePlatform() {
    OsVersionInfo info{};
    info.size = sizeof info;
    if (const auto rtlGetVersion = lookUp<RtlGetVersionFn>(L"ntdll.dll", "RtlGetVersion")) {
        rtlGetVersion(&info);
    }
    PlatformDescription description;
    description.version = std::to_string(info.major) + "." + std::to_string(info.minor) + "." +
                          std::to_string(info.build);
    description.arch = x64Arch;
    if (const auto isWow64Process2 =
            lookUp<IsWow64Process2Fn>(L"kernel32.dll", "IsWow64Process2")) {
        USHORT processMachine = 0;
        USHORT nativeMachine = 0;
        if (isWow64Process2(GetCurrentProcess(), &processMachine, &nativeMachine) &&
            nativeMachine == IMAGE_FILE_MACHINE_ARM64) {
            description.arch = arm64Arch;
        }
    }
    return description;
}

} // namespace pellarin
