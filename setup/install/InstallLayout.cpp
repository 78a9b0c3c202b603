#include "setup/install/InstallLayout.h"

#include "host/HostConstants.h"
#include "lib/files/Files.h"
#include "lib/system/KnownFolders.h"
#include "setup/ui/Localization.h"

namespace setup {

using pellarin::files::childPath;

InstallLayout makeInstallLayout(const std::wstring& localAppData, bool qa) {
    InstallLayout layout;
    layout.qa = qa;
    layout.programsFolder = childPath(localAppData, L"Programs");
    layout.installFolder = childPath(layout.programsFolder,
                                     qa ? L"Pellarin DAW Bridge QA 한글" : L"Pellarin DAW Bridge");
    layout.hostName =
        qa ? L"tech.brenholt.pellarin.bridge_release_qa" : L"tech.brenholt.pellarin.bridge";
    layout.hostFileName = qa ? pellarin::qaHostFileName : pellarin::hostFileName;
    layout.manifestFileName = layout.hostName + L".json";
    layout.hostKey = L"Software\\Google\\Chrome\\NativeMessagingHosts\\" + layout.hostName;
    layout.uninstallKey = std::wstring(L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
                                       L"PellarinBridge") +
                          (qa ? L"QA" : L"");
    layout.legacyManifestPath =
        childPath(childPath(layout.programsFolder, L"Pellarin Bridge"), layout.manifestFileName);
    layout.displayName = qa ? L"Pellarin Bridge (QA)" : L"Pellarin Bridge";
    layout.temporaryFolder = childPath(localAppData, L"Temp");
    layout.lockFolder =
        childPath(layout.temporaryFolder, qa ? L"PellarinBridgeSetupQA" : L"PellarinBridgeSetup");
    layout.parkingFolder =
        childPath(layout.temporaryFolder, qa ? L"PellarinBridge-QA" : L"PellarinBridge");
    return layout;
}

std::wstring localAppDataFolder() {
    const std::optional<std::wstring> folder = pellarin::localAppDataFolder();
    require(folder.has_value(), texts::updateFailure);
    return *folder;
}

} // namespace setup
