// The doctor's view of this PC: the registry in both hives and views, files, the host's
// signature and HELLO, and the clip cache's folder. Reads only.
#pragma once

#include "setup/doctor/Machine.h"
#include "setup/install/InstallLayout.h"

namespace setup::doctor {

class WindowsMachine final : public Machine {
public:
    WindowsMachine(InstallLayout layout, std::wstring localAppData);

    std::optional<RegistryValue> registryDefault(const RegistryKey& key) override;
    std::optional<std::wstring> expandEnvironment(const std::wstring& text) override;
    PolicyValues policies(Hive hive, std::wstring_view policyKey) override;
    std::optional<std::wstring> detect(const KnownBrowser& browser) override;
    ManifestFile readManifest(const std::wstring& path) override;
    bool isPlainFile(const std::wstring& path) override;
    bool isSameFile(const std::wstring& a, const std::wstring& b) override;
    bool isOwnedManifest(const std::wstring& path) override;
    HostCheck checkHost(const std::wstring& hostPath, const std::wstring& buildFolder) override;
    CacheFacts cache() override;

private:
    InstallLayout layout_;
    std::wstring localAppData_;
};

} // namespace setup::doctor
