// Everything the doctor reads from the PC, behind one seam: Windows in the program, a table in
// the tests. Nothing here changes the machine.
#pragma once

#include "setup/doctor/Browsers.h"
#include "setup/doctor/Policy.h"
#include "setup/doctor/RegistryValue.h"

#include <cstdint>
#include <optional>
#include <string>

namespace setup::doctor {

// The doctor's own checks of a host file, apart from what the browser decides.
struct HostCheck {
    bool signatureTrusted = false;
    bool installedBuild = false; // its bytes have the digest its build folder's bridge.owner names
    bool answered = false;       // started only when both hold: the HELLO got the HELLO_OK
};

struct ManifestFile {
    enum class State { Missing, TooLarge, Read };
    State state = State::Missing;
    std::string bytes;
};

// The most of a manifest the doctor reads; a larger file is reported as too large to check.
inline constexpr std::uint64_t largestCheckedManifest = 64ull << 20;

struct CacheFacts {
    std::wstring root;
    bool exists = false;
    bool realDirectory = false; // a folder, not a link
    bool ownedByUser = false;
    bool privateAcl = false; // only this user may reach it
    bool writable = false;   // the folder's access list lets this user add and remove entries
    std::optional<std::uint64_t> freeBytes;
    std::uint64_t entries = 0;
    std::uint64_t bytes = 0;
};

class Machine {
public:
    virtual ~Machine() = default;
    // The key's default value as stored; none when the key or the value is missing.
    virtual std::optional<RegistryValue> registryDefault(const RegistryKey& key) = 0;
    // ExpandEnvironmentStrings in this process; none when it fails.
    virtual std::optional<std::wstring> expandEnvironment(const std::wstring& text) = 0;
    virtual PolicyValues policies(Hive hive, std::wstring_view policyKey) = 0;
    // How the browser was found installed for this user, or none.
    virtual std::optional<std::wstring> detect(const KnownBrowser& browser) = 0;
    virtual ManifestFile readManifest(const std::wstring& path) = 0;
    virtual bool isPlainFile(const std::wstring& path) = 0;
    // Both paths name one file (volume serial number and file index), whatever their spelling.
    virtual bool isSameFile(const std::wstring& a, const std::wstring& b) = 0;
    // The file is the manifest of one of this flavour's own build folders.
    virtual bool isOwnedManifest(const std::wstring& path) = 0;
    // Signature and digest first; the host is started only when both hold.
    virtual HostCheck checkHost(const std::wstring& hostPath, const std::wstring& buildFolder) = 0;
    virtual CacheFacts cache() = 0;
};

} // namespace setup::doctor
