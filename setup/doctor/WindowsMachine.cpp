#include "setup/doctor/WindowsMachine.h"

#include "host/cache/CacheNames.h"
#include "lib/files/Files.h"
#include "lib/files/PrivateDirectory.h"
#include "lib/system/Sha256.h"
#include "lib/system/UniqueResource.h"
#include "lib/system/WideText.h"
#include "lib/system/WindowsCompat.h"
#include "setup/install/BuildFolder.h"
#include "setup/trust/HeldFile.h"
#include "setup/trust/HostHandshake.h"
#include "setup/trust/Signature.h"
#include "setup/ui/Failure.h"

#include <aclapi.h>
#include <cstring>
#include <vector>

namespace setup::doctor {
namespace {

namespace files = pellarin::files;

// Enough for every value a browser or Setup reads; a larger one is only measured.
constexpr DWORD largestValueBytes = 65536;
constexpr std::wstring_view appPathsKey =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";

HKEY rootOf(Hive hive) {
    return hive == Hive::CurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
}

REGSAM viewFlag(View view) {
    return view == View::Bits32 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;
}

files::UniqueKey openKey(HKEY root, const std::wstring& path, REGSAM access) {
    files::UniqueKey key;
    if (RegOpenKeyExW(root, path.c_str(), 0, access, key.put()) != ERROR_SUCCESS) {
        key.reset();
    }
    return key;
}

RegistryType typeOf(DWORD type, DWORD bytes) {
    switch (type) {
    case REG_SZ:
        return RegistryType::String;
    case REG_EXPAND_SZ:
        return RegistryType::ExpandString;
    case REG_DWORD:
        return bytes == sizeof(DWORD) ? RegistryType::Dword : RegistryType::Other;
    default:
        return RegistryType::Other;
    }
}

// The value as stored: its type, its size, and its data up to the first NUL (strings) or its
// number (a REG_DWORD). Nothing is expanded.
std::optional<RegistryValue> readValue(HKEY key, const wchar_t* valueName) {
    DWORD type = REG_NONE;
    DWORD size = 0;
    if (RegQueryValueExW(key, valueName, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    RegistryValue value{typeOf(type, size), {}, 0, size};
    if (size > largestValueBytes) {
        return value;
    }
    std::vector<BYTE> data(size + sizeof(wchar_t), 0);
    DWORD read = size;
    if (RegQueryValueExW(key, valueName, nullptr, &type, data.data(), &read) != ERROR_SUCCESS) {
        return std::nullopt;
    }
    if (value.type == RegistryType::Dword) {
        std::memcpy(&value.number, data.data(), sizeof value.number);
    } else {
        std::wstring text(read / sizeof(wchar_t), L'\0');
        std::memcpy(text.data(), data.data(), text.size() * sizeof(wchar_t));
        value.text = text.substr(0, text.find(L'\0'));
    }
    return value;
}

// A list policy as stored: its subkey's values by name, and a value of the same name.
StoredList readList(HKEY policy, const wchar_t* name) {
    StoredList stored;
    stored.value = readValue(policy, name);
    const files::UniqueKey list = openKey(policy, name, KEY_QUERY_VALUE);
    if (!list) {
        return stored;
    }
    stored.subkey.emplace();
    for (DWORD index = 0;; ++index) {
        wchar_t valueName[16384];
        DWORD nameUnits = 16384;
        if (RegEnumValueW(list.get(), index, valueName, &nameUnits, nullptr, nullptr, nullptr,
                          nullptr) != ERROR_SUCCESS) {
            break;
        }
        if (std::optional<RegistryValue> item = readValue(list.get(), valueName)) {
            stored.subkey->push_back({std::wstring(valueName, nameUnits), std::move(*item)});
        }
    }
    return stored;
}

// The embedded host's digest that a build folder's marker records, after its line feed.
std::optional<std::string> installedHostDigest(const std::wstring& buildFolder) {
    const std::optional<pellarin::Bytes> marker =
        files::readSmallFile(files::childPath(buildFolder, ownerFileName), markerBytes);
    if (!marker || marker->size() != markerBytes) {
        return std::nullopt;
    }
    return std::string(marker->begin() + 65, marker->end());
}

// The process token as an impersonation token, which AccessCheck needs.
files::UniqueHandle impersonationToken() {
    files::UniqueHandle token;
    files::UniqueHandle duplicate;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_QUERY, token.put())) {
        DuplicateToken(token.get(), SecurityImpersonation, duplicate.put());
    }
    return duplicate;
}

// Whether the descriptor lets this user add and remove what a publish or a sweep does; decided
// from the access list alone, without writing anything.
bool grantsChanges(PSECURITY_DESCRIPTOR descriptor) {
    const files::UniqueHandle token = impersonationToken();
    if (!token) {
        return false;
    }
    GENERIC_MAPPING mapping{FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE,
                            FILE_ALL_ACCESS};
    DWORD wanted = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY |
                   FILE_DELETE_CHILD;
    MapGenericMask(&wanted, &mapping);
    PRIVILEGE_SET privileges{};
    DWORD privilegesBytes = sizeof privileges;
    DWORD granted = 0;
    BOOL allowed = FALSE;
    return AccessCheck(descriptor, token.get(), wanted, &mapping, &privileges, &privilegesBytes,
                       &granted, &allowed) != 0 &&
           allowed != 0;
}

void readFolderSecurity(CacheFacts& facts) {
    files::UniqueLocalMemory<> descriptor;
    PSID owner = nullptr;
    PACL dacl = nullptr;
    const SECURITY_INFORMATION wanted =
        OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    if (GetNamedSecurityInfoW(facts.root.c_str(), SE_FILE_OBJECT, wanted, &owner, nullptr, &dacl,
                              nullptr, descriptor.put()) != ERROR_SUCCESS) {
        return;
    }
    const pellarin::Bytes user = files::currentUserSid();
    facts.ownedByUser = owner != nullptr && EqualSid(owner, const_cast<std::uint8_t*>(user.data()));
    facts.privateAcl = files::isPrivateDescriptor(descriptor.get(), dacl, user);
    facts.writable = grantsChanges(descriptor.get());
}

void countEntries(CacheFacts& facts) {
    const std::wstring entries = files::childPath(facts.root, pellarin::entriesFolderName);
    for (const files::DirectoryEntry& entry : files::listDirectory(entries)) {
        if ((entry.attributes & files::directoryAttribute) == 0 ||
            !pellarin::isEntryName(pellarin::toUtf8(entry.name))) {
            continue;
        }
        ++facts.entries;
        for (const files::DirectoryEntry& file :
             files::listDirectory(files::childPath(entries, entry.name))) {
            facts.bytes += file.size;
        }
    }
}

} // namespace

WindowsMachine::WindowsMachine(InstallLayout layout, std::wstring localAppData)
    : layout_(std::move(layout)), localAppData_(std::move(localAppData)) {}

std::optional<RegistryValue> WindowsMachine::registryDefault(const RegistryKey& key) {
    const files::UniqueKey opened =
        openKey(rootOf(key.hive), key.path, KEY_QUERY_VALUE | viewFlag(key.view));
    return opened ? readValue(opened.get(), nullptr) : std::nullopt;
}

std::optional<std::wstring> WindowsMachine::expandEnvironment(const std::wstring& text) {
    const DWORD units = ExpandEnvironmentStringsW(text.c_str(), nullptr, 0);
    if (units == 0) {
        return std::nullopt;
    }
    std::wstring expanded(units, L'\0');
    const DWORD written = ExpandEnvironmentStringsW(text.c_str(), expanded.data(), units);
    if (written == 0 || written > units) {
        return std::nullopt;
    }
    expanded.resize(written - 1);
    return expanded;
}

PolicyValues WindowsMachine::policies(Hive hive, std::wstring_view policyKey) {
    const files::UniqueKey policy =
        openKey(rootOf(hive), std::wstring(policyKey), KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS);
    if (!policy) {
        return {};
    }
    return {readValue(policy.get(), L"NativeMessagingUserLevelHosts"),
            readList(policy.get(), L"NativeMessagingBlocklist"),
            readList(policy.get(), L"NativeMessagingAllowlist")};
}

std::optional<std::wstring> WindowsMachine::detect(const KnownBrowser& browser) {
    const std::wstring userData = localAppData_ + L"\\" + std::wstring(browser.userDataFolder);
    if (files::isRealDirectory(userData)) {
        return L"user data folder " + userData;
    }
    if (browser.appPathsName.empty()) {
        return std::nullopt;
    }
    const std::wstring appPath = std::wstring(appPathsKey) + std::wstring(browser.appPathsName);
    for (const Hive hive : {Hive::CurrentUser, Hive::LocalMachine}) {
        if (openKey(rootOf(hive), appPath, KEY_QUERY_VALUE)) {
            return L"App Paths key " + keyText({hive, View::Bits64, appPath});
        }
    }
    return std::nullopt;
}

ManifestFile WindowsMachine::readManifest(const std::wstring& path) {
    const std::optional<files::FileStatus> status = files::fileStatus(path);
    if (!status || !files::isPlainFile(path)) {
        return {};
    }
    if (status->size > largestCheckedManifest) {
        return {ManifestFile::State::TooLarge, {}};
    }
    const std::optional<pellarin::Bytes> bytes = files::readSmallFile(path, largestCheckedManifest);
    if (!bytes) {
        return {};
    }
    return {ManifestFile::State::Read, std::string(bytes->begin(), bytes->end())};
}

bool WindowsMachine::isPlainFile(const std::wstring& path) {
    return files::isPlainFile(path);
}

bool WindowsMachine::isSameFile(const std::wstring& a, const std::wstring& b) {
    // As the browser opens them: through any link.
    const std::optional<files::FileIdentity> first = files::fileIdentity(a, true);
    return first && first == files::fileIdentity(b, true);
}

// Compared by identity with the manifest of each own build folder, so that any spelling of the
// path (letter case, '/' separators, a short name) is recognised.
bool WindowsMachine::isOwnedManifest(const std::wstring& path) {
    for (const files::DirectoryEntry& entry : files::listDirectory(layout_.installFolder)) {
        const std::wstring folder = files::childPath(layout_.installFolder, entry.name);
        const std::wstring manifest = files::childPath(folder, layout_.manifestFileName);
        if ((entry.attributes & files::directoryAttribute) != 0 &&
            isOwnBuildFolder(layout_, folder, manifest) && isSameFile(manifest, path)) {
            return true;
        }
    }
    return false;
}

HostCheck WindowsMachine::checkHost(const std::wstring& hostPath, const std::wstring& buildFolder) {
    HostCheck check;
    try {
        // Held from the signature check until the host runs, as the Test action does, so that
        // what was checked is what starts.
        const std::optional<HeldFile> host = HeldFile::open(hostPath);
        if (!host) {
            return check;
        }
        verifySignature(*host);
        check.signatureTrusted = true;
        const std::optional<pellarin::Bytes> bytes = host->readAll(largestInstalledFile);
        const std::optional<std::string> expected = installedHostDigest(buildFolder);
        check.installedBuild = bytes && expected && pellarin::sha256Hex(*bytes) == *expected;
        if (check.installedBuild) {
            check.answered = isExpectedHelloAnswer(exchangeHello(hostPath));
        }
    } catch (const Failure&) {
        // The check's outcome is what the flags above say.
    }
    return check;
}

CacheFacts WindowsMachine::cache() {
    CacheFacts facts;
    const std::wstring product(layout_.qa ? pellarin::qaProductFolderName
                                          : pellarin::productFolderName);
    facts.root = files::childPath(files::childPath(localAppData_, product), L"Cache");
    facts.exists = files::fileStatus(facts.root).has_value();
    facts.realDirectory = files::isRealDirectory(facts.root);
    if (facts.realDirectory) {
        readFolderSecurity(facts);
        countEntries(facts);
    }
    ULARGE_INTEGER available{};
    const std::wstring& drive = facts.exists ? facts.root : localAppData_;
    if (GetDiskFreeSpaceExW(drive.c_str(), &available, nullptr, nullptr)) {
        facts.freeBytes = available.QuadPart;
    }
    return facts;
}

} // namespace setup::doctor
