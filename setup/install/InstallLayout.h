// Where one flavour of the bridge lives on disk and in the registry. The QA flavour is a second,
// independent installation of the same host bytes under other names.
#pragma once

#include "pellarin/BuildSettings.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace setup {

struct InstallLayout {
    bool qa = false;
    std::wstring programsFolder;
    std::wstring installFolder;
    std::wstring hostName;
    std::wstring hostFileName;
    std::wstring manifestFileName;
    std::wstring hostKey;
    std::wstring uninstallKey;
    std::wstring legacyManifestPath;
    std::wstring displayName;
    std::wstring temporaryFolder;
    // Holds the lock file that admits one setup run of the flavour at a time.
    std::wstring lockFolder;
    std::wstring parkingFolder;
};

InstallLayout makeInstallLayout(const std::wstring& localAppData, bool qa);

// The user's local application data folder. Throws Failure (update failure) when unknown.
std::wstring localAppDataFolder();

// Leaf names, joined to their folder with pellarin::files::childPath.
inline constexpr std::wstring_view ownerFileName = L"bridge.owner";
inline constexpr std::wstring_view setupCopyFileName = L"BridgeSetup.exe";
// The most that reading an installed file back may take: the host and the setup copy, and the
// manifest.
inline constexpr std::uint64_t largestInstalledFile = 33554432;
inline constexpr std::uint64_t largestManifestFile = 32768;

inline constexpr const wchar_t* displayVersion = L"" PELLARIN_VERSION;

} // namespace setup
