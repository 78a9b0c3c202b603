#include "setup/InstallLayout.h"

#include "lib/system/WindowsCompat.h"
#include "setup/Localization.h"

#include <knownfolders.h>
#include <shlobj.h>

namespace setup {
namespace {

class KnownFolderText {
public:
    KnownFolderText() = default;
    KnownFolderText(const KnownFolderText&) = delete;
    KnownFolderText& operator=(const KnownFolderText&) = delete;
    ~KnownFolderText() { CoTaskMemFree(text_); }
    PWSTR* slot() { return &text_; }
    const wchar_t* get() const { return text_; }

private:
    PWSTR text_ = nullptr;
};

} // namespace

InstallLayout makeInstallLayout(const std::wstring& localAppData, bool qa) {
    InstallLayout layout;
    layout.qa = qa;
    layout.programsFolder = localAppData + L"\\Programs";
    layout.installFolder =
        layout.programsFolder + (qa ? L"\\Pellarin DAW Bridge QA 한글" : L"\\Pellarin DAW Bridge");
    layout.hostName =
        qa ? L"tech.brenholt.pellarin.bridge_release_qa" : L"tech.brenholt.pellarin.bridge";
    layout.hostFileName = qa ? L"\\pellarin-native-host-qa.exe" : L"\\pellarin-native-host.exe";
    layout.manifestFileName = L"\\" + layout.hostName + L".json";
    layout.hostKey = L"Software\\Google\\Chrome\\NativeMessagingHosts\\" + layout.hostName;
    layout.uninstallKey = std::wstring(L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\"
                                       L"PellarinBridge") +
                          (qa ? L"QA" : L"");
    layout.legacyManifestPath =
        layout.programsFolder + L"\\Pellarin Bridge" + layout.manifestFileName;
    layout.displayName = qa ? L"Pellarin Bridge (QA)" : L"Pellarin Bridge";
    layout.mutexName = qa ? L"Local\\PellarinBridgeSetupQA" : L"Local\\PellarinBridgeSetup";
    layout.temporaryFolder = localAppData + L"\\Temp";
    layout.parkingFolder =
        layout.temporaryFolder + (qa ? L"\\PellarinBridge-QA" : L"\\PellarinBridge");
    return layout;
}

std::wstring localAppDataFolder() {
    KnownFolderText folder;
    const HRESULT found = SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, folder.slot());
    require(SUCCEEDED(found) && folder.get() != nullptr, texts::updateFailure);
    return folder.get();
}

} // namespace setup
