// Install, Test and Uninstall through runAction, against Wine's real registry and files. This
// program is signed with the build tree's test CA and carries the real embedded host, so every
// action runs exactly as in the shipped setup; the running test program plays the setup file.
#include "lib/files/FileFailure.h"
#include "lib/files/Files.h"
#include "lib/files/MutationFaults.h"
#include "lib/files/PrivateDirectory.h"
#include "lib/system/Pipe.h"
#include "lib/system/Sha256.h"
#include "lib/system/UniqueResource.h"
#include "lib/system/WindowsCompat.h"
#include "pellarin/BuildSettings.h"
#include "setup/ExpectedHostDigest.h"
#include "setup/install/BuildFolder.h"
#include "setup/install/FlavourLock.h"
#include "setup/install/InstallLayout.h"
#include "setup/install/InstallPlan.h"
#include "setup/install/Manifest.h"
#include "setup/install/OwnPath.h"
#include "setup/install/RunAction.h"
#include "setup/registry/Registry.h"
#include "setup/ui/Failure.h"
#include "setup/ui/Localization.h"
#include "tests/setup/TrustFixture.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace setup {
namespace {

using pellarin::Bytes;
using Snapshot = std::map<std::wstring, std::string>;

const wchar_t* const update = texts::updateFailure.english;
const wchar_t* const foreign = texts::foreignInstallation.english;
const wchar_t* const repair = texts::repairNeeded.english;
const wchar_t* const inUse = texts::fileInUse.english;
const wchar_t* const untrusted = texts::signatureNotTrusted.english;
const wchar_t* const fileFailure = L"file-failure";

// The outcome of one action: null for success, else the text shown (or "file-failure").
const wchar_t* run(Action action, bool qa = false, bool replaceLegacy = false) {
    try {
        runAction(action, qa, replaceLegacy);
    } catch (const Failure& failure) {
        return failure.message();
    } catch (const pellarin::files::FileFailure&) {
        return fileFailure;
    }
    return nullptr;
}

std::wstring text(const wchar_t* outcome) {
    return outcome == nullptr ? L"success" : outcome;
}

// A setup started as a process of its own (this very test program, from its own path or as the
// copy in a build folder) reports its outcome to the test through its exit code.
const std::vector<const wchar_t*> outcomeByExitCode{nullptr, update,      foreign,  repair,
                                                    inUse,   fileFailure, untrusted};
const wchar_t* const crashed = L"crashed";
constexpr std::string_view childSwitch = "--as-setup";

int exitCodeOf(const wchar_t* outcome) {
    for (std::size_t code = 0; code < outcomeByExitCode.size(); ++code) {
        if (outcome == outcomeByExitCode[code] ||
            (outcome != nullptr && outcomeByExitCode[code] != nullptr &&
             std::wstring_view(outcome) == outcomeByExitCode[code])) {
            return static_cast<int>(code);
        }
    }
    return 99;
}

// Runs the action in the program at path. Its N-th change (0: none) ends the process at once, as
// a crash or a power cut would end it, or with an error given fails with that error. beforeItRuns
// is called once the process exists and before it runs, so that what it prepares (a full disk)
// meets the action and not the start of the process. It starts in currentFolder, or in the test's.
const wchar_t* runAsProcess(const std::wstring& path, Action action, int number = 0,
                            DWORD error = 0, const std::function<void()>& beforeItRuns = {},
                            const std::wstring& currentFolder = {}) {
    std::wstring command = L"\"" + path + L"\" " +
                           std::wstring(childSwitch.begin(), childSwitch.end()) + L" " +
                           std::to_wstring(static_cast<int>(action)) + L" " +
                           std::to_wstring(number) + L" " + std::to_wstring(error);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(path.c_str(), command.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED,
                        nullptr, currentFolder.empty() ? nullptr : currentFolder.c_str(), &startup,
                        &process)) {
        std::printf("the copy did not start: error %lu\n", GetLastError());
        return L"<copy did not start>";
    }
    const pellarin::files::UniqueHandle child(process.hProcess);
    const pellarin::files::UniqueHandle thread(process.hThread);
    if (beforeItRuns) {
        beforeItRuns();
    }
    if (ResumeThread(thread.get()) == static_cast<DWORD>(-1)) {
        TerminateProcess(child.get(), 99);
        return L"<copy did not start>";
    }
    DWORD code = 99;
    if (WaitForSingleObject(child.get(), 120000) != WAIT_OBJECT_0 ||
        !GetExitCodeProcess(child.get(), &code)) {
        return L"<copy failed>";
    }
    if (code == pellarin::files::crashExitCode) {
        return crashed;
    }
    return code < outcomeByExitCode.size() ? outcomeByExitCode[code] : L"<copy failed>";
}

// As Windows' list of installed programs starts the copy in a build folder.
const wchar_t* uninstallAsCopy(const std::wstring& path,
                               const std::function<void()>& beforeItRuns = {}) {
    return runAsProcess(path, Action::Uninstall, 0, 0, beforeItRuns);
}

constexpr std::string_view holdSwitch = "--hold-current-folder";

// Another process whose current folder is `folder` (a Command Prompt or an Explorer window opened
// there) and that holds no file in it: Windows will not rename or remove the folder while it
// runs, and neither will Wine. It is this test program, which says it is ready once running and
// ends when its input closes.
class CurrentFolderHolder {
public:
    explicit CurrentFolderHolder(const std::wstring& folder) {
        std::optional<pellarin::Pipe> input = pellarin::createPipe(true);
        std::optional<pellarin::Pipe> output = pellarin::createPipe(true);
        if (!input || !output) {
            ADD_FAILURE() << "no pipes";
            return;
        }
        SetHandleInformation(input->writeEnd.get(), HANDLE_FLAG_INHERIT, 0);
        SetHandleInformation(output->readEnd.get(), HANDLE_FLAG_INHERIT, 0);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = input->readEnd.get();
        startup.hStdOutput = output->writeEnd.get();
        startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
        const std::wstring path = ownPath();
        std::wstring command =
            L"\"" + path + L"\" " + std::wstring(holdSwitch.begin(), holdSwitch.end());
        PROCESS_INFORMATION process{};
        if (!CreateProcessW(path.c_str(), command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                            nullptr, folder.c_str(), &startup, &process)) {
            ADD_FAILURE() << "the holder did not start: error " << GetLastError();
            return;
        }
        process_ = pellarin::files::UniqueHandle(process.hProcess);
        const pellarin::files::UniqueHandle thread(process.hThread);
        input_ = std::move(input->writeEnd);
        output->writeEnd.reset();
        char ready = 0;
        DWORD read = 0;
        EXPECT_TRUE(ReadFile(output->readEnd.get(), &ready, 1, &read, nullptr) && read == 1);
    }
    CurrentFolderHolder(const CurrentFolderHolder&) = delete;
    CurrentFolderHolder& operator=(const CurrentFolderHolder&) = delete;
    ~CurrentFolderHolder() { release(); }

    void release() {
        input_.reset();
        if (process_.valid()) {
            EXPECT_EQ(WaitForSingleObject(process_.get(), 20000), WAIT_OBJECT_0);
            process_.reset();
        }
    }

private:
    pellarin::files::UniqueHandle process_;
    pellarin::files::UniqueHandle input_;
};

// The holder's side: ready, then wait for the end of input.
int holdCurrentFolder() {
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), "r", 1, &written, nullptr);
    char byte = 0;
    DWORD read = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), &byte, 1, &read, nullptr) && read == 1) {
    }
    return 0;
}

// A handle on a file or folder that lets others read, write and delete, as a virus scanner or an
// indexer holds one.
pellarin::files::UniqueHandle openSharingEverything(const std::wstring& path) {
    return pellarin::files::UniqueHandle(CreateFileW(
        path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

void writeFile(const std::wstring& path, std::string_view content) {
    pellarin::files::removeTree(path);
    pellarin::files::writeNewFile(path, pellarin::asBytes(content));
}

std::string readFile(const std::wstring& path) {
    const std::optional<Bytes> bytes = pellarin::files::readSmallFile(path, 1u << 26);
    return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("<unreadable>");
}

void makeFolder(const std::wstring& path) {
    ASSERT_TRUE(pellarin::files::createDirectory(path) || GetLastError() == ERROR_ALREADY_EXISTS);
}

// The same path as Windows sees it, with every letter from position `from` on in upper case.
std::wstring otherCase(std::wstring path, std::size_t from) {
    for (std::size_t index = from; index < path.size(); ++index) {
        if (path[index] >= L'a' && path[index] <= L'z') {
            path[index] = static_cast<wchar_t>(path[index] - L'a' + L'A');
        }
    }
    return path;
}

// The same file through Wine's Z:\ drive (the Unix root) instead of C:\ (the prefix's drive_c),
// as a subst drive or a short name reaches it on Windows; none outside Wine.
std::optional<std::wstring> wineAlias(const std::wstring& path) {
    wchar_t prefix[1024] = {};
    const DWORD length = GetEnvironmentVariableW(L"WINEPREFIX", prefix, 1024);
    if (length == 0 || length >= 1024 || !path.starts_with(L"C:\\")) {
        return std::nullopt;
    }
    std::wstring alias = L"Z:" + std::wstring(prefix, length) + L"\\drive_c" + path.substr(2);
    std::replace(alias.begin(), alias.end(), L'/', L'\\');
    return alias;
}

// Every value of a key (or "<absent>"), so rollback can be compared value by value.
void addKey(Snapshot& snapshot, const std::wstring& key) {
    pellarin::files::UniqueKey opened;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, opened.put()) != ERROR_SUCCESS) {
        snapshot[L"reg:" + key] = "<absent>";
        return;
    }
    snapshot[L"reg:" + key] = "<key>";
    for (DWORD index = 0;; ++index) {
        wchar_t name[256] = {};
        DWORD nameLength = 256;
        BYTE data[8192] = {};
        DWORD dataBytes = sizeof data;
        DWORD type = 0;
        if (RegEnumValueW(opened.get(), index, name, &nameLength, nullptr, &type, data,
                          &dataBytes) != ERROR_SUCCESS) {
            break;
        }
        snapshot[L"reg:" + key + L"|" + name] =
            std::to_string(type) + ":" + std::string(reinterpret_cast<char*>(data), dataBytes);
    }
}

void addTree(Snapshot& snapshot, const std::wstring& path, const std::wstring& label) {
    if (!pellarin::files::fileStatus(path)) {
        return;
    }
    if ((pellarin::files::fileStatus(path)->attributes & pellarin::files::directoryAttribute) ==
        0) {
        snapshot[L"file:" + label] = pellarin::sha256Hex(pellarin::asBytes(readFile(path)));
        return;
    }
    snapshot[L"dir:" + label] = "";
    for (const pellarin::files::DirectoryEntry& entry : pellarin::files::listDirectory(path)) {
        addTree(snapshot, pellarin::files::childPath(path, entry.name), label + L"\\" + entry.name);
    }
}

std::wstring describe(const Snapshot& snapshot) {
    std::wstring out;
    for (const auto& [name, value] : snapshot) {
        out += name + L" = " + std::wstring(value.begin(), value.end()).substr(0, 40) + L"\n";
    }
    return out;
}

class InstallTransaction : public ::testing::Test {
protected:
    void SetUp() override {
        normal = makeInstallLayout(localAppDataFolder(), false);
        qa = makeInstallLayout(localAppDataFolder(), true);
        plan = makeInstallPlan(normal, readVerifiedOwnFile());
        qaPlan = makeInstallPlan(qa, readVerifiedOwnFile());
        clean();
    }
    void TearDown() override {
        // The observers hold the finished test's locals.
        faults.failNumber(0);
        faults.observe(nullptr);
        clean();
    }

    void clean() {
        for (const InstallLayout* layout : {&normal, &qa}) {
            for (const std::wstring& folder :
                 {layout->installFolder, layout->parkingFolder,
                  pellarin::files::parentPath(layout->legacyManifestPath)}) {
                pellarin::files::removeTree(folder);
            }
            RegDeleteTreeW(HKEY_CURRENT_USER, layout->hostKey.c_str());
            RegDeleteTreeW(HKEY_CURRENT_USER, layout->uninstallKey.c_str());
        }
        pellarin::files::removeTree(localAppDataFolder() + L"\\Pellarin Bridge QA");
        if (!isDirectory(normal.programsFolder)) {
            pellarin::files::removeTree(normal.programsFolder);
        }
    }

    static bool isDirectory(const std::wstring& path) {
        const auto status = pellarin::files::fileStatus(path);
        return status && (status->attributes & pellarin::files::directoryAttribute) != 0;
    }

    // The user's way out of any state: Install, Test and Uninstall succeed and leave nothing.
    void expectInstallTestUninstallEndClean() const {
        EXPECT_EQ(text(run(Action::Install)), L"success");
        EXPECT_EQ(text(run(Action::Test)), L"success");
        EXPECT_EQ(text(run(Action::Uninstall)), L"success");
        expectNoRegistration();
        EXPECT_FALSE(pellarin::files::fileStatus(normal.installFolder));
    }

    // Neither Chrome's key nor the uninstall entry of the normal flavour is left.
    void expectNoRegistration() const {
        Snapshot registry;
        addKey(registry, normal.hostKey);
        addKey(registry, normal.uninstallKey);
        EXPECT_EQ(registry.size(), 2u) << describe(registry);
        EXPECT_EQ(registry[L"reg:" + normal.hostKey], "<absent>");
        EXPECT_EQ(registry[L"reg:" + normal.uninstallKey], "<absent>");
    }

    Snapshot snapshot() const {
        Snapshot result;
        for (const InstallLayout* layout : {&normal, &qa}) {
            addKey(result, layout->hostKey);
            addKey(result, layout->uninstallKey);
            addTree(result, layout->installFolder, layout->qa ? L"qa" : L"normal");
            addTree(result, layout->parkingFolder, layout->qa ? L"qa-parking" : L"parking");
        }
        return result;
    }

    std::wstring buildFile(std::wstring_view leaf) const {
        return pellarin::files::childPath(plan.buildFolder, leaf);
    }

    // An installation by an older setup build: its own build folder, files and registration.
    std::wstring installOlderBuild() {
        const std::wstring folder = normal.installFolder + L"\\0123456789abcdef";
        pellarin::files::ensurePrivateDirectory(normal.programsFolder);
        pellarin::files::ensurePrivateDirectory(normal.installFolder);
        pellarin::files::ensurePrivateDirectory(folder);
        writeFile(pellarin::files::childPath(folder, ownerFileName),
                  "0123456789abcdef" + std::string(48, '0') + "\n" + std::string(64, 'a'));
        writeFile(pellarin::files::childPath(folder, normal.hostFileName), "an older host");
        writeFile(pellarin::files::childPath(folder, setupCopyFileName), "an older setup");
        writeFile(pellarin::files::childPath(folder, normal.manifestFileName),
                  buildManifest(normal.hostName,
                                pellarin::files::childPath(folder, normal.hostFileName)));
        writeUserString(normal.uninstallKey, L"InstallLocation", normal.installFolder);
        writeUserString(normal.uninstallKey, L"DisplayName", normal.displayName);
        writeUserString(normal.uninstallKey, L"DisplayVersion", std::wstring(L"0.0.9"));
        writeUserString(normal.uninstallKey, L"DisplayIcon",
                        pellarin::files::childPath(folder, setupCopyFileName));
        writeUserString(normal.uninstallKey, L"UninstallString",
                        L"\"" + pellarin::files::childPath(folder, setupCopyFileName) +
                            L"\" --uninstall");
        writeUserString(normal.hostKey, L"",
                        pellarin::files::childPath(folder, normal.manifestFileName));
        return folder;
    }

    InstallLayout normal;
    InstallLayout qa;
    InstallPlan plan;
    InstallPlan qaPlan;
    pellarin::files::MutationFaults faults;
};

TEST_F(InstallTransaction, FirstInstallWritesTheFourFilesThenTheRegistryInOrder) {
    // What exists at each change, in order of first appearance.
    std::vector<std::wstring> appeared;
    const auto look = [&] {
        std::vector<std::wstring> present;
        for (const pellarin::files::DirectoryEntry& entry :
             pellarin::files::listDirectory(plan.buildFolder)) {
            if (!entry.name.starts_with(L"stage-")) {
                present.push_back(entry.name);
            }
        }
        for (const wchar_t* name : {L"InstallLocation", L"DisplayName", L"DisplayVersion",
                                    L"DisplayIcon", L"UninstallString", L"RestoreLegacy"}) {
            if (readUserString(normal.uninstallKey, name)) {
                present.push_back(name);
            }
        }
        if (readUserString(normal.hostKey, L"")) {
            present.push_back(L"hostKey");
        }
        for (const std::wstring& name : present) {
            if (std::find(appeared.begin(), appeared.end(), name) == appeared.end()) {
                appeared.push_back(name);
            }
        }
    };
    faults.observe([&](pellarin::files::Mutation) { look(); });
    EXPECT_EQ(text(run(Action::Install)), L"success");
    look();
    const std::vector<std::wstring> expected{
        L"bridge.owner",    L"pellarin-native-host.exe",
        L"BridgeSetup.exe", L"tech.brenholt.pellarin.bridge.json",
        L"InstallLocation", L"DisplayName",
        L"DisplayVersion",  L"DisplayIcon",
        L"UninstallString", L"hostKey"};
    EXPECT_EQ(appeared, expected);

    Snapshot files;
    addTree(files, normal.installFolder, L"");
    EXPECT_EQ(files.size(), 6u) << describe(files); // the build folder, its four files, the root
    EXPECT_EQ(readFile(buildFile(ownerFileName)), plan.markerText);
    EXPECT_EQ(plan.markerText.size(), 129u);
    EXPECT_EQ(plan.markerText.substr(65), expectedHostDigest);
    EXPECT_EQ(readFile(plan.hostPath), readFile(testing::windowsPath(SETUP_SIGNED_HOST)));
    EXPECT_EQ(readFile(buildFile(setupCopyFileName)), readFile(ownPath()));
    EXPECT_EQ(readFile(plan.manifestPath), plan.manifestText);
    EXPECT_EQ(readUserString(normal.hostKey, L""), plan.manifestPath);
    EXPECT_EQ(readUserString(normal.uninstallKey, L"InstallLocation"), normal.installFolder);
    EXPECT_EQ(readUserString(normal.uninstallKey, L"DisplayName"), L"Pellarin Bridge");
    EXPECT_EQ(readUserString(normal.uninstallKey, L"DisplayVersion"), L"" PELLARIN_VERSION);
    EXPECT_EQ(readUserString(normal.uninstallKey, L"DisplayIcon"),
              plan.buildFolder + L"\\BridgeSetup.exe");
    EXPECT_EQ(readUserString(normal.uninstallKey, L"UninstallString"),
              L"\"" + plan.buildFolder + L"\\BridgeSetup.exe\" --uninstall");
    EXPECT_EQ(readUserString(normal.uninstallKey, L"RestoreLegacy"), std::nullopt);

    // The same build again repairs nothing, so it changes nothing: it only makes sure, as every
    // run does, that the flavour lock's folder is there and private.
    std::vector<pellarin::files::Mutation> changes;
    faults.observe([&](pellarin::files::Mutation change) { changes.push_back(change); });
    takeFlavourLock(normal);
    const std::vector<pellarin::files::Mutation> lockChanges = std::exchange(changes, {});
    EXPECT_EQ(text(run(Action::Install)), L"success");
    EXPECT_EQ(changes, lockChanges);
    EXPECT_EQ(text(run(Action::Test)), L"success");
}

TEST_F(InstallTransaction, NewerBuildReplacesTheOlderFolderAndSwitchesTheRegistration) {
    const std::wstring older = installOlderBuild();
    EXPECT_EQ(text(run(Action::Install)), L"success");
    EXPECT_EQ(readUserString(normal.hostKey, L""), plan.manifestPath);
    EXPECT_EQ(readUserString(normal.uninstallKey, L"DisplayIcon"), buildFile(setupCopyFileName));
    EXPECT_EQ(readUserString(normal.uninstallKey, L"UninstallString"),
              L"\"" + buildFile(setupCopyFileName) + L"\" --uninstall");
    EXPECT_EQ(readUserString(normal.uninstallKey, L"DisplayVersion"), L"" PELLARIN_VERSION);
    EXPECT_FALSE(pellarin::files::fileStatus(older));
    Snapshot files;
    addTree(files, normal.installFolder, L"");
    EXPECT_EQ(files.size(), 6u) << describe(
        files); // the new build folder, its four files, the root
    EXPECT_EQ(text(run(Action::Test)), L"success");

    // Uninstall removes the build folder and the registration; other content stays.
    writeFile(normal.installFolder + L"\\notes.txt", "mine");
    pellarin::files::ensurePrivateDirectory(normal.installFolder + L"\\fedcba9876543210");
    EXPECT_EQ(text(run(Action::Uninstall)), L"success");
    EXPECT_FALSE(pellarin::files::fileStatus(plan.buildFolder));
    EXPECT_TRUE(pellarin::files::fileStatus(normal.installFolder + L"\\notes.txt"));
    EXPECT_TRUE(isDirectory(normal.installFolder + L"\\fedcba9876543210"));
    expectNoRegistration();
}

// The older build's host still serves a connection: its file cannot be deleted (nor, on Windows,
// its folder moved). Install succeeds without it; the next Install takes the folder away.
TEST_F(InstallTransaction, AnOlderBuildInUseStaysUntilTheNextInstall) {
    const std::wstring older = installOlderBuild();
    const std::wstring olderHost = pellarin::files::childPath(older, normal.hostFileName);
    const std::wstring retired =
        normal.installFolder + L"\\old-" + older.substr(older.size() - 16, 12);
    {
        const pellarin::files::UniqueHandle running(CreateFileW(
            olderHost.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(running.valid());
        EXPECT_EQ(text(run(Action::Install)), L"success");
        EXPECT_EQ(readUserString(normal.hostKey, L""), plan.manifestPath);
        // Where it is on Windows; retired under the old- name where a folder in use can move.
        EXPECT_TRUE(
            pellarin::files::isPlainFile(olderHost) ||
            pellarin::files::isPlainFile(pellarin::files::childPath(retired, normal.hostFileName)));
    }
    EXPECT_EQ(text(run(Action::Install)), L"success");
    EXPECT_FALSE(pellarin::files::fileStatus(older));
    EXPECT_FALSE(pellarin::files::fileStatus(retired));
    EXPECT_EQ(text(run(Action::Test)), L"success");
    EXPECT_EQ(text(run(Action::Uninstall)), L"success");
    expectNoRegistration();
}

// Beside someone's file an older build is emptied where it is; while its host runs, the marker
// stays with it, so the next Install still knows the folder as the bridge's and finishes it.
TEST_F(InstallTransaction, AnOlderBuildInUseBesideSomeonesFileKeepsItsMarker) {
    const std::wstring older = installOlderBuild();
    const std::wstring olderHost = pellarin::files::childPath(older, normal.hostFileName);
    const std::wstring marker = pellarin::files::childPath(older, ownerFileName);
    const std::wstring someones = pellarin::files::childPath(older, L"notes.txt");
    writeFile(someones, "someone's");
    {
        const pellarin::files::UniqueHandle running(CreateFileW(
            olderHost.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(running.valid());
        EXPECT_EQ(text(run(Action::Install)), L"success");
        EXPECT_TRUE(pellarin::files::isPlainFile(olderHost));
        EXPECT_TRUE(pellarin::files::isPlainFile(marker));
    }
    EXPECT_EQ(text(run(Action::Install)), L"success");
    EXPECT_FALSE(pellarin::files::fileStatus(olderHost));
    EXPECT_FALSE(pellarin::files::fileStatus(marker));
    EXPECT_EQ(readFile(someones), "someone's");
}

TEST_F(InstallTransaction, TestFailsWithTheRepairTextWhenAnythingChanged) {
    ASSERT_EQ(text(run(Action::Test)), repair);
    ASSERT_EQ(text(run(Action::Install)), L"success");
    const std::vector<std::pair<const char*, std::function<void()>>> changes{
        {"manifest", [&] { writeFile(plan.manifestPath, plan.manifestText + " "); }},
        {"host", [&] { writeFile(plan.hostPath, "MZ not the host"); }},
        {"setup copy", [&] { writeFile(buildFile(setupCopyFileName), "MZ"); }},
        {"marker", [&] { writeFile(buildFile(ownerFileName), plan.markerText.substr(1)); }},
        {"chrome key", [&] { writeUserString(normal.hostKey, L"", std::nullopt); }},
        {"install location",
         [&] { writeUserString(normal.uninstallKey, L"InstallLocation", L"C:\\elsewhere"); }},
    };
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        change();
        EXPECT_EQ(text(run(Action::Test)), repair);
        if (std::string_view(name) == "install location") {
            // Install rightly refuses this as foreign; put it back by hand. A damaged marker in
            // the folder that Chrome's key names, beside nothing but the setup's files, is the
            // installation's own and repaired.
            EXPECT_EQ(text(run(Action::Install)), foreign);
            writeUserString(normal.uninstallKey, L"InstallLocation", normal.installFolder);
        }
        EXPECT_EQ(text(run(Action::Install)), L"success");
        EXPECT_EQ(text(run(Action::Test)), L"success");
    }
}

TEST_F(InstallTransaction, ForeignLocationsAndRegistrationsRefuseAndChangeNothing) {
    const std::wstring legacyFolder = pellarin::files::parentPath(normal.legacyManifestPath);
    struct Case {
        const char* name;
        std::function<void()> arrange;
        bool uninstallLeavesIt = true;
    };
    const std::vector<Case> cases{
        {"chrome key elsewhere",
         [&] {
             writeUserString(normal.hostKey, L"", L"C:\\Other\\" + normal.hostName + L".json");
         }},
        {"chrome key names an existing folder that is not owned",
         [&] {
             pellarin::files::ensurePrivateDirectory(normal.installFolder);
             pellarin::files::ensurePrivateDirectory(normal.installFolder + L"\\0123456789abcdef");
             writeFile(normal.installFolder + L"\\0123456789abcdef\\readme.txt", "someone's");
             writeUserString(normal.hostKey, L"",
                             normal.installFolder + L"\\0123456789abcdef\\" +
                                 normal.manifestFileName);
         }},
        // Only this flavour's exact shape of a missing build folder counts as its own leftover.
        {"chrome key names a missing folder with upper-case hex",
         [&] {
             writeUserString(normal.hostKey, L"",
                             normal.installFolder + L"\\0123456789ABCDEF\\" +
                                 normal.manifestFileName);
         }},
        {"chrome key names a missing folder of the other flavour's manifest",
         [&] {
             writeUserString(normal.hostKey, L"",
                             normal.installFolder + L"\\0123456789abcdef\\" + qa.manifestFileName);
         }},
        {"chrome key names a missing folder one level deeper",
         [&] {
             writeUserString(normal.hostKey, L"",
                             normal.installFolder + L"\\x\\0123456789abcdef\\" +
                                 normal.manifestFileName);
         }},
        // Expanded with the setup's environment it names this build's manifest; Chrome's reader
        // need not see that environment.
        {"chrome key is an expandable string",
         [&] {
             const std::wstring local = localAppDataFolder();
             ASSERT_EQ(plan.manifestPath.rfind(local, 0), 0u);
             const std::wstring expandable =
                 L"%LOCALAPPDATA%" + plan.manifestPath.substr(local.size());
             ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, normal.hostKey.c_str(), L"",
                                       REG_EXPAND_SZ, expandable.c_str(),
                                       static_cast<DWORD>((expandable.size() + 1) * 2)),
                       ERROR_SUCCESS);
         }},
        {"uninstall entry without InstallLocation",
         [&] { writeUserString(normal.uninstallKey, L"DisplayName", L"Someone"); }},
        {"uninstall entry elsewhere",
         [&] { writeUserString(normal.uninstallKey, L"InstallLocation", L"C:\\Other"); }},
        // Empty, or with nothing but stage files, it would be the installation's own.
        {"build folder without marker, holding someone's file beside a stage file",
         [&] {
             pellarin::files::ensurePrivateDirectory(normal.installFolder);
             pellarin::files::ensurePrivateDirectory(plan.buildFolder);
             writeFile(buildFile(L"stage-0123456789abcdef01234567"), "partial");
             writeFile(buildFile(L"readme.txt"), "someone's");
         }},
        {"build folder without marker, holding a folder of a stage file's name",
         [&] {
             pellarin::files::ensurePrivateDirectory(normal.installFolder);
             pellarin::files::ensurePrivateDirectory(plan.buildFolder);
             makeFolder(buildFile(L"stage-0123456789abcdef01234567"));
         }},
        {"build folder with a short marker",
         [&] {
             pellarin::files::ensurePrivateDirectory(normal.installFolder);
             pellarin::files::ensurePrivateDirectory(plan.buildFolder);
             writeFile(buildFile(ownerFileName), plan.markerText.substr(0, 128));
         }},
        {"build folder of another host",
         [&] {
             pellarin::files::ensurePrivateDirectory(normal.installFolder);
             pellarin::files::ensurePrivateDirectory(plan.buildFolder);
             writeFile(buildFile(ownerFileName),
                       plan.markerText.substr(0, 65) + std::string(64, 'b'));
         },
         false}, // any build of this flavour is Uninstall's own
        {"installFolder is a file", [&] { writeFile(normal.installFolder, "x"); }},
        {"developer installation without the takeover switch",
         [&] {
             makeFolder(legacyFolder);
             writeFile(normal.legacyManifestPath, "{}\n");
             writeUserString(normal.hostKey, L"", normal.legacyManifestPath);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clean();
        makeFolder(normal.programsFolder);
        c.arrange();
        const Snapshot before = snapshot();
        EXPECT_EQ(text(run(Action::Install)), foreign);
        EXPECT_EQ(snapshot(), before) << describe(before);
        if (c.uninstallLeavesIt) {
            const wchar_t* const uninstalled = run(Action::Uninstall);
            EXPECT_EQ(snapshot(), before) << "Uninstall: " << text(uninstalled);
        }
    }
}

// The running setup renamed away and another file put at its path, as anyone who may write to
// its folder can: Install takes exactly the bytes whose signature it checked, or refuses.
TEST_F(InstallTransaction, ASetupFileReplacedAfterStartInstallsTheVerifiedBytesOrRefuses) {
    const std::wstring own = ownPath();
    const std::wstring away = own + L".away";
    const auto putAtOwnPath = [&](const char* file) {
        if (!pellarin::files::fileStatus(away)) {
            ASSERT_TRUE(MoveFileExW(own.c_str(), away.c_str(), 0)) << GetLastError();
        }
        DeleteFileW(own.c_str());
        ASSERT_TRUE(CopyFileW(testing::windowsPath(file).c_str(), own.c_str(), FALSE));
    };
    struct Restore {
        const std::wstring& own;
        const std::wstring& away;
        ~Restore() {
            if (pellarin::files::fileStatus(away)) {
                DeleteFileW(own.c_str());
                MoveFileExW(away.c_str(), own.c_str(), 0);
            }
        }
    } restore{own, away};

    // Swapped after the signature check, during the run: the first file Install deletes is the
    // parked copy that it sweeps, and the test changes the file then.
    makeFolder(normal.temporaryFolder);
    pellarin::files::ensurePrivateDirectory(normal.parkingFolder);
    writeFile(pellarin::files::childPath(normal.parkingFolder, setupCopyFileName), "MZ parked");
    writeFile(pellarin::files::childPath(normal.parkingFolder, ownerFileName),
              pellarin::sha256Hex(pellarin::asBytes("MZ parked")));
    bool swapped = false;
    faults.observe([&](pellarin::files::Mutation change) {
        if (change == pellarin::files::Mutation::Delete && !std::exchange(swapped, true)) {
            putAtOwnPath(FAKE_HOST_UNSIGNED);
        }
    });
    EXPECT_EQ(text(run(Action::Install)), L"success");
    faults.observe(nullptr);
    EXPECT_TRUE(swapped);
    // Digests: a failure message with the program's bytes would be unreadable.
    EXPECT_EQ(pellarin::sha256Hex(pellarin::asBytes(readFile(buildFile(setupCopyFileName)))),
              pellarin::sha256Hex(plan.setupBytes));
    clean();

    // Replaced before the run: an unsigned file is refused and changes nothing.
    putAtOwnPath(FAKE_HOST_UNSIGNED);
    const Snapshot before = snapshot();
    EXPECT_EQ(text(run(Action::Install)), untrusted);
    EXPECT_EQ(snapshot(), before);

    // Programs that Windows trusts but that are not the running image: another build of this
    // setup by the same publisher (as an older release would be), this very program signed by
    // another publisher, and a signed program of another kind. Each is refused and changes
    // nothing, whichever action runs.
    for (const char* other : {SETUP_PROGRAM, OTHER_PUBLISHER_SETUP, FAKE_HOST_SIGNED}) {
        putAtOwnPath(other);
        for (const Action action : {Action::Install, Action::Test, Action::Uninstall}) {
            EXPECT_EQ(text(run(action)), untrusted) << other;
        }
        EXPECT_EQ(snapshot(), before) << other;
    }
}

// A setup that is the running image but signed by a publisher the build does not name.
TEST_F(InstallTransaction, ASetupSignedByAnotherPublisherIsRefused) {
    const std::wstring copy = testing::windowsPath(OTHER_PUBLISHER_SETUP);
    const Snapshot before = snapshot();
    for (const Action action : {Action::Install, Action::Test, Action::Uninstall}) {
        EXPECT_EQ(text(runAsProcess(copy, action)), untrusted);
    }
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(text(runAsProcess(ownPath(), Action::Install)), L"success");
    EXPECT_EQ(text(runAsProcess(copy, Action::Uninstall)), untrusted);
}

TEST_F(InstallTransaction, ProgramsFolderThatIsAFileRefusesEveryAction) {
    pellarin::files::removeTree(normal.programsFolder);
    writeFile(normal.programsFolder, "x");
    for (const Action action : {Action::Install, Action::Test, Action::Uninstall}) {
        EXPECT_EQ(text(run(action)), foreign);
    }
    EXPECT_EQ(readFile(normal.programsFolder), "x");
    pellarin::files::removeTree(normal.programsFolder);
}

TEST_F(InstallTransaction, DeveloperTakeoverIsUndoneByUninstallWhileItsManifestExists) {
    struct Case {
        const char* name;
        bool keepLegacyManifest;
        std::optional<std::wstring> chromeKeyAfterUninstall;
    };
    const std::vector<Case> cases{
        {"developer manifest still there", true, normal.legacyManifestPath},
        {"developer manifest gone", false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clean();
        makeFolder(normal.programsFolder);
        makeFolder(pellarin::files::parentPath(normal.legacyManifestPath));
        writeFile(normal.legacyManifestPath, "{}\n");
        writeUserString(normal.hostKey, L"", normal.legacyManifestPath);
        EXPECT_EQ(text(run(Action::Install, false, true)), L"success");
        EXPECT_EQ(readUserString(normal.uninstallKey, L"RestoreLegacy"), L"1");
        EXPECT_EQ(readUserString(normal.hostKey, L""), plan.manifestPath);
        if (!c.keepLegacyManifest) {
            pellarin::files::removeTree(normal.legacyManifestPath);
        }
        EXPECT_EQ(text(run(Action::Uninstall)), L"success");
        EXPECT_EQ(readUserString(normal.hostKey, L""), c.chromeKeyAfterUninstall);
        EXPECT_TRUE(isUserKeyEmpty(normal.uninstallKey));
        EXPECT_EQ(readFile(normal.legacyManifestPath) == "{}\n", c.keepLegacyManifest);
    }
}

TEST_F(InstallTransaction, QaNeverRestoresADeveloperRegistration) {
    ASSERT_EQ(text(run(Action::Install, true)), L"success");
    makeFolder(pellarin::files::parentPath(qa.legacyManifestPath));
    writeFile(qa.legacyManifestPath, "{}\n");
    writeUserString(qa.uninstallKey, L"RestoreLegacy", L"1");
    EXPECT_EQ(text(run(Action::Uninstall, true)), L"success");
    EXPECT_EQ(readUserString(qa.hostKey, L""), std::nullopt);
    EXPECT_TRUE(isUserKeyEmpty(qa.uninstallKey));
}

TEST_F(InstallTransaction, FlavoursLiveSideBySideAndEachRunExcludesOnlyItsOwnFlavour) {
    ASSERT_EQ(text(run(Action::Install)), L"success");
    ASSERT_EQ(text(run(Action::Install, true)), L"success");
    EXPECT_EQ(qa.installFolder.substr(qa.programsFolder.size()), L"\\Pellarin DAW Bridge QA 한글");
    EXPECT_TRUE(isDirectory(qaPlan.buildFolder));
    EXPECT_TRUE(pellarin::files::fileStatus(qaPlan.buildFolder + L"\\pellarin-native-host-qa.exe"));
    EXPECT_EQ(readUserString(qa.hostKey, L""),
              qaPlan.buildFolder + L"\\tech.brenholt.pellarin.bridge_release_qa.json");
    EXPECT_EQ(readUserString(qa.uninstallKey, L"DisplayName"), L"Pellarin Bridge (QA)");
    EXPECT_EQ(readUserString(qa.uninstallKey, L"UninstallString"),
              L"\"" + qaPlan.buildFolder + L"\\BridgeSetup.exe\" --uninstall --qa");

    {
        // The session-wide name that earlier setups took, held as another account in the same
        // session can: it blocks nothing.
        const pellarin::files::UniqueHandle oldName(
            CreateMutexW(nullptr, TRUE, L"Local\\PellarinBridgeSetup"));
        ASSERT_TRUE(oldName.valid());
        EXPECT_EQ(text(run(Action::Test)), L"success");
        EXPECT_EQ(text(runAsProcess(ownPath(), Action::Test)), L"success");
    }
    {
        // Another setup run of the normal flavour holds its lock: a run in this process and a
        // second setup process both fail at once.
        const pellarin::files::UniqueHandle other = pellarin::files::openLockFile(
            localAppDataFolder() + L"\\Temp\\PellarinBridgeSetup\\setup.lock", false);
        ASSERT_TRUE(pellarin::files::tryLockExclusive(other));
        const Snapshot before = snapshot();
        for (const Action action : {Action::Install, Action::Test, Action::Uninstall}) {
            EXPECT_EQ(text(run(action)), update);
            EXPECT_EQ(text(runAsProcess(ownPath(), action)), update);
        }
        EXPECT_EQ(snapshot(), before);
        EXPECT_EQ(text(run(Action::Test, true)), L"success");
    }
    EXPECT_EQ(text(runAsProcess(ownPath(), Action::Test)), L"success");
    EXPECT_EQ(text(run(Action::Uninstall, true)), L"success");
    EXPECT_FALSE(pellarin::files::fileStatus(qa.installFolder));
    EXPECT_EQ(text(run(Action::Test)), L"success");
}

// Situations a real machine drifts into after a healthy Install, each followed by what the user
// then tries. Every refusal on the way changes nothing, and the journey ends with the bridge
// gone: no registration, no uninstall entry, no install folder and, after one more run, no
// parked copy.
TEST_F(InstallTransaction, EveryDriftedInstallationHasAWayOutThroughTheSetup) {
    enum class Runner {
        Setup,
        InstalledCopy,
        InstalledCopyOtherCase,
        InstalledCopyAlias,
        InstalledCopyInItsFolder
    };
    struct Step {
        Action action;
        Runner runner;
        const wchar_t* expected;
        bool diskFull = false;
    };
    struct Journey {
        const char* name;
        std::function<void()> drift;
        std::vector<Step> steps;
    };
    const std::wstring copy = buildFile(setupCopyFileName);
    const Step uninstall{Action::Uninstall, Runner::Setup, nullptr};
    const std::vector<Journey> journeys{
        {"program folder deleted, then Install and Uninstall",
         [&] { pellarin::files::removeTree(normal.installFolder); },
         {{Action::Test, Runner::Setup, repair},
          {Action::Install, Runner::Setup, nullptr},
          {Action::Test, Runner::Setup, nullptr},
          uninstall}},
        {"program folder deleted, then Uninstall",
         [&] { pellarin::files::removeTree(normal.installFolder); },
         {uninstall}},
        {"build folder deleted, then Uninstall",
         [&] { pellarin::files::removeTree(plan.buildFolder); },
         {uninstall}},
        {"an older build's folder deleted, then Install and Uninstall",
         [&] {
             clean();
             pellarin::files::removeTree(installOlderBuild());
         },
         {{Action::Install, Runner::Setup, nullptr}, uninstall}},
        {"repair on a full disk, then Uninstall",
         [&] { writeFile(plan.hostPath, "MZ damaged"); },
         {{Action::Install, Runner::Setup, fileFailure, true}, uninstall}},
        {"a stage file left in the build folder, then Uninstall",
         [&] { writeFile(plan.buildFolder + L"\\stage-0123456789abcdef01234567", "partial"); },
         {uninstall}},
        {"the installed copy uninstalls itself",
         [] {},
         {{Action::Uninstall, Runner::InstalledCopy, nullptr}}},
        {"the installed copy started through a differently cased path",
         [] {},
         {{Action::Uninstall, Runner::InstalledCopyOtherCase, nullptr}}},
        {"the installed copy started through another drive's path to the same file",
         [] {},
         {{Action::Uninstall, Runner::InstalledCopyAlias, nullptr}}},
        {"the installed copy started from a console in its own build folder",
         [] {},
         {{Action::Uninstall, Runner::InstalledCopyInItsFolder, nullptr}}},
        {"marker deleted, then Uninstall",
         [&] { pellarin::files::deleteFile(buildFile(ownerFileName)); },
         {uninstall}},
        {"marker damaged, then Test, Install and Uninstall by the installed copy",
         [&] { writeFile(buildFile(ownerFileName), std::string(129, 'x')); },
         {{Action::Test, Runner::Setup, repair},
          {Action::Install, Runner::Setup, nullptr},
          {Action::Test, Runner::Setup, nullptr},
          {Action::Uninstall, Runner::InstalledCopy, nullptr}}},
        {"the marker of an older build that Chrome's key names damaged, then Install and "
         "Uninstall",
         [&] {
             clean();
             writeFile(pellarin::files::childPath(installOlderBuild(), ownerFileName), "damaged");
         },
         {{Action::Install, Runner::Setup, nullptr},
          {Action::Test, Runner::Setup, nullptr},
          uninstall}},
        {"emptied keys left by an interrupted Uninstall, then Uninstall",
         [&] {
             EXPECT_EQ(text(run(Action::Uninstall)), L"success");
             for (const std::wstring& key : {normal.hostKey, normal.uninstallKey}) {
                 pellarin::files::UniqueKey created;
                 RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                                 created.put(), nullptr);
             }
             makeFolder(normal.programsFolder);
             makeFolder(normal.installFolder);
         },
         {uninstall}},
        {"a parking that was cut short, then the copy uninstalls",
         [&] {
             makeFolder(normal.temporaryFolder);
             pellarin::files::ensurePrivateDirectory(normal.parkingFolder);
             writeFile(pellarin::files::childPath(normal.parkingFolder, ownerFileName), "0123");
         },
         {{Action::Uninstall, Runner::InstalledCopy, nullptr}}},
        {"parking folder taken, then the copy and the setup uninstall",
         [&] {
             makeFolder(normal.temporaryFolder);
             pellarin::files::ensurePrivateDirectory(normal.parkingFolder);
             writeFile(normal.parkingFolder + L"\\notes.txt", "someone's");
         },
         {{Action::Uninstall, Runner::InstalledCopy, foreign}, uninstall}},
        {"local Temp folder missing, then the copy uninstalls",
         [&] { pellarin::files::removeTree(normal.temporaryFolder); },
         {{Action::Uninstall, Runner::InstalledCopy, nullptr}}},
    };
    for (const Journey& journey : journeys) {
        SCOPED_TRACE(journey.name);
        clean();
        ASSERT_EQ(text(run(Action::Install)), L"success");
        journey.drift();
        for (const Step& step : journey.steps) {
            SCOPED_TRACE("step " + std::to_string(&step - journey.steps.data() + 1));
            const Snapshot before = snapshot();
            const wchar_t* outcome = nullptr;
            if (step.runner == Runner::Setup) {
                const pellarin::files::ScopedMutationHook hook(
                    [&](pellarin::files::Mutation mutation) {
                        return step.diskFull && mutation == pellarin::files::Mutation::Write
                                   ? ERROR_DISK_FULL
                                   : 0u;
                    });
                outcome = run(step.action);
            } else {
                const std::wstring path = step.runner == Runner::InstalledCopy ? copy
                                          : step.runner == Runner::InstalledCopyAlias
                                              ? wineAlias(copy).value_or(copy)
                                              : otherCase(copy, normal.programsFolder.size());
                outcome = step.runner == Runner::InstalledCopyInItsFolder
                              ? runAsProcess(path, Action::Uninstall, 0, 0, {}, plan.buildFolder)
                              : uninstallAsCopy(path);
            }
            EXPECT_EQ(text(outcome), text(step.expected));
            if (outcome != nullptr) {
                EXPECT_EQ(snapshot(), before) << describe(before);
            }
        }
        EXPECT_EQ(text(run(Action::Uninstall)), L"success"); // sweeps a parked copy
        expectNoRegistration();
        EXPECT_FALSE(pellarin::files::fileStatus(normal.installFolder));
        EXPECT_FALSE(pellarin::files::fileStatus(
            pellarin::files::childPath(normal.parkingFolder, setupCopyFileName)));
        EXPECT_EQ(text(run(Action::Install)), L"success");
    }
}

// Runs Install with the N-th mutating call (file or registry) failing, for N = 1, 2, ... until
// Install succeeds; after every failure the registry and the folders must be as before, apart
// from what `allowed` forgives.
void failEveryStep(const std::function<void()>& arrange,
                   const std::function<bool(const std::wstring&, const Snapshot&)>& allowed,
                   const std::function<Snapshot()>& take, Action action, int& failures) {
    pellarin::files::MutationFaults faults;
    for (int number = 1; number < 200; ++number) {
        SCOPED_TRACE("failing mutation " + std::to_string(number));
        arrange();
        const Snapshot before = take();
        faults.failNumber(number);
        const wchar_t* const outcome = run(action);
        faults.failNumber(0);
        if (outcome == nullptr) {
            return;
        }
        ++failures;
        const Snapshot after = take();
        for (const auto& [name, value] : after) {
            const auto old = before.find(name);
            if ((old == before.end() || old->second != value) && !allowed(name, after)) {
                ADD_FAILURE() << "changed: " << std::string(name.begin(), name.end());
            }
        }
        for (const auto& [name, value] : before) {
            if (!after.contains(name) && !allowed(name, after)) {
                ADD_FAILURE() << "lost: " << std::string(name.begin(), name.end());
            }
        }
        if (::testing::Test::HasFailure()) {
            return;
        }
    }
    ADD_FAILURE() << "never succeeded";
}

TEST_F(InstallTransaction, EveryFailingStepOfInstallLeavesTheMachineAsItWas) {
    const auto take = [&] { return snapshot(); };
    const std::wstring buildName = plan.buildFolder.substr(normal.installFolder.size());
    int failures = 0;

    SCOPED_TRACE("first install");
    const auto firstInstall = [&] { clean(); };
    // The install folder (and Programs) that makeParentFolders created may stay, empty.
    failEveryStep(
        firstInstall,
        [](const std::wstring& name, const Snapshot&) { return name == L"dir:normal"; }, take,
        Action::Install, failures);
    EXPECT_GT(failures, 20);

    SCOPED_TRACE("repair");
    const auto damaged = [&] {
        clean();
        ASSERT_EQ(text(run(Action::Install)), L"success");
        writeFile(plan.hostPath, "MZ damaged");
        writeUserString(normal.uninstallKey, L"DisplayIcon", std::nullopt);
    };
    // The damaged host may have been replaced by the right one; no stage file stays.
    const std::wstring hostLabel = L"file:normal" + buildName + L"\\" + normal.hostFileName;
    const std::string goodHost =
        pellarin::sha256Hex(pellarin::asBytes(readFile(testing::windowsPath(SETUP_SIGNED_HOST))));
    failEveryStep(
        damaged,
        [&](const std::wstring& name, const Snapshot& after) {
            return name == hostLabel && after.at(name) == goodHost;
        },
        take, Action::Install, failures);

    SCOPED_TRACE("program folder deleted by hand");
    const auto deleted = [&] {
        clean();
        ASSERT_EQ(text(run(Action::Install)), L"success");
        pellarin::files::removeTree(normal.installFolder);
    };
    failEveryStep(
        deleted, [](const std::wstring& name, const Snapshot&) { return name == L"dir:normal"; },
        take, Action::Install, failures);

    SCOPED_TRACE("upgrade");
    failEveryStep(
        [&] {
            clean();
            installOlderBuild();
        },
        [](const std::wstring&, const Snapshot&) { return false; }, take, Action::Install,
        failures);
}

TEST_F(InstallTransaction, EveryFailingRegistryStepOfUninstallLeavesTheMachineAsItWas) {
    for (int number = 1;; ++number) {
        SCOPED_TRACE("failing mutation " + std::to_string(number));
        clean();
        ASSERT_EQ(text(run(Action::Install)), L"success");
        // As a write interrupted by a crash leaves it.
        writeFile(plan.buildFolder + L"\\stage-00112233445566778899aabb", "partial");
        const Snapshot before = snapshot();
        faults.failNumber(number);
        const wchar_t* const outcome = run(Action::Uninstall);
        faults.failNumber(0);
        if (outcome == nullptr) {
            break;
        }
        if (!readUserString(normal.uninstallKey, L"InstallLocation")) {
            // The registry stage was done: only deleting files failed, and that is reported. The
            // folder is still the owned one or already retired, so the next run finishes.
            EXPECT_EQ(text(outcome), update);
            EXPECT_FALSE(readUserString(normal.hostKey, L""));
            EXPECT_TRUE(isOwnedBuildFolder(normal, plan.buildFolder) ||
                        isDirectory(normal.installFolder + L"\\old-" +
                                    plan.buildFolder.substr(normal.installFolder.size() + 1, 12)));
            EXPECT_EQ(text(run(Action::Uninstall)), L"success");
            EXPECT_FALSE(pellarin::files::fileStatus(normal.installFolder));
            continue;
        }
        EXPECT_EQ(text(outcome), update);
        ASSERT_EQ(snapshot(), before);
    }
}

// The crash twin of the sweeps above: the setup, as a process of its own, ends at once just
// before its N-th change (or, on a full disk, fails it). Whatever that leaves, the user's next
// Install, Test and Uninstall succeed and end with the machine as it was before the first Install;
// after an installed copy was cut short, the next one uninstalls itself. At every other point a
// Test (success or the repair text, never foreign) and an Uninstall alone end there too. CI tries
// every sixth N (a different offset for each situation); PELLARIN_CRASH_SWEEP=every tries every N
// (tools/setup/crash-sweep).
TEST_F(InstallTransaction, EveryCrashPointIsFinishedByTheNextInstallTestAndUninstall) {
    const char* const every = std::getenv("PELLARIN_CRASH_SWEEP");
    const int stride = every != nullptr && std::string_view(every) == "every" ? 1 : 6;
    struct Situation {
        const char* name;
        std::function<void()> arrange;
        Action action;
        bool asInstalledCopy = false;
        DWORD error = 0; // 0: a crash
    };
    const auto installed = [&] { ASSERT_EQ(text(run(Action::Install)), L"success"); };
    const std::vector<Situation> situations{
        {"first install", [] {}, Action::Install},
        {"repair",
         [&] {
             installed();
             writeFile(plan.hostPath, "MZ damaged");
             writeUserString(normal.uninstallKey, L"DisplayIcon", std::nullopt);
         },
         Action::Install},
        {"upgrade from an older build", [&] { installOlderBuild(); }, Action::Install},
        // As an earlier release that left other builds' folders installs over this build.
        {"uninstall of two builds by the downloaded setup",
         [&] {
             installed();
             installOlderBuild();
         },
         Action::Uninstall},
        {"uninstall by the installed copy", installed, Action::Uninstall, true},
        {"uninstall by the installed copy on a full disk", installed, Action::Uninstall, true,
         ERROR_DISK_FULL},
    };
    clean();
    const Snapshot pristine = snapshot();
    for (const Situation& situation : situations) {
        SCOPED_TRACE(situation.name);
        const int first = 1 + static_cast<int>(&situation - situations.data()) % stride;
        int tried = 0;
        for (int number = first;; number += stride) {
            SCOPED_TRACE("interrupted before change " + std::to_string(number));
            clean();
            situation.arrange();
            const std::wstring copy = buildFile(setupCopyFileName);
            const wchar_t* const outcome =
                runAsProcess(situation.asInstalledCopy ? copy : ownPath(), situation.action, number,
                             situation.error);
            if (situation.error == 0 ? outcome != crashed : outcome == nullptr) {
                EXPECT_EQ(text(outcome), L"success");
                std::printf("crash sweep: %s: %d points tried (every %d), each finished clean\n",
                            situation.name, tried, stride);
                break;
            }
            ++tried;
            EXPECT_EQ(text(run(Action::Install)), L"success");
            EXPECT_EQ(text(run(Action::Test)), L"success");
            if (situation.asInstalledCopy) {
                EXPECT_EQ(text(uninstallAsCopy(copy)), L"success");
            }
            EXPECT_EQ(text(run(Action::Uninstall)), L"success"); // sweeps a parked copy
            const Snapshot after = snapshot();
            EXPECT_EQ(after, pristine) << describe(after);
            if (number % 2 == 0) {
                // At every other point the user goes straight to Test and Uninstall instead.
                clean();
                situation.arrange();
                ASSERT_EQ(text(runAsProcess(situation.asInstalledCopy ? copy : ownPath(),
                                            situation.action, number, situation.error)),
                          text(outcome));
                const std::wstring tested = text(run(Action::Test));
                EXPECT_TRUE(tested == L"success" || tested == repair) << tested;
                EXPECT_EQ(text(run(Action::Uninstall)), L"success");
                const Snapshot uninstalled = snapshot();
                EXPECT_EQ(uninstalled, pristine) << describe(uninstalled);
            }
            if (HasFailure()) {
                return;
            }
        }
    }
}

// Takes what is left of the disk that holds folder: every free inode but `spareFiles` (one file
// each), and with `fillSpace` every free byte. Freed by removing folder.
void fillDisk(const std::wstring& folder, int spareFiles, bool fillSpace) {
    pellarin::files::removeTree(folder);
    ASSERT_TRUE(pellarin::files::createDirectory(folder));
    if (fillSpace) {
        const pellarin::files::UniqueHandle file(CreateFileW((folder + L"\\space").c_str(),
                                                             GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                                             FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(file.valid());
        const std::vector<char> chunk(65536, 'x');
        for (std::size_t size = chunk.size(); size > 0; size /= 2) {
            DWORD written = 0;
            while (
                WriteFile(file.get(), chunk.data(), static_cast<DWORD>(size), &written, nullptr) &&
                written == size) {
            }
        }
    }
    std::vector<std::wstring> made;
    for (int index = 0;; ++index) {
        const std::wstring path = folder + L"\\inode-" + std::to_wstring(index);
        const pellarin::files::UniqueHandle file(CreateFileW(
            path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file.valid()) {
            break;
        }
        made.push_back(path);
    }
    ASSERT_GE(made.size(), static_cast<std::size_t>(spareFiles));
    for (int index = 0; index < spareFiles; ++index) {
        DeleteFileW(made[made.size() - 1 - static_cast<std::size_t>(index)].c_str());
    }
}

// With LocalAppData on a small tmpfs (tests/setup/full-disk-parking), the installed copy that
// uninstalls itself meets a really full disk at each write of parking: making the parking folder,
// creating its marker, writing it. The failure leaves no parking folder, and the next Install,
// Test and Uninstall by the installed copy end with the machine as before.
TEST_F(InstallTransaction, ParkingOnAFullDiskCleansUpAndTheNextCopyUninstalls) {
    if (std::getenv("PELLARIN_FULL_DISK") == nullptr) {
        GTEST_SKIP() << "needs LocalAppData on a small tmpfs: tests/setup/full-disk-parking";
    }
    struct Level {
        const char* name;
        int spareFiles;
        bool fillSpace;
    };
    const std::vector<Level> levels{
        {"no folder can be made", 0, false},
        {"no file can be made", 1, false},
        {"nothing can be written", 8, true},
    };
    const std::wstring filler = localAppDataFolder() + L"\\filler";
    clean();
    makeFolder(normal.temporaryFolder);
    const Snapshot pristine = snapshot();
    for (const Level& level : levels) {
        SCOPED_TRACE(level.name);
        clean();
        makeFolder(normal.temporaryFolder);
        ASSERT_EQ(text(run(Action::Install)), L"success");
        const std::wstring copy = buildFile(setupCopyFileName);
        const wchar_t* const outcome =
            uninstallAsCopy(copy, [&] { fillDisk(filler, level.spareFiles, level.fillSpace); });
        pellarin::files::removeTree(filler);
        // The registry was already cleaned: it was parking that met the full disk.
        EXPECT_NE(text(outcome), L"success");
        EXPECT_FALSE(readUserString(normal.hostKey, L""));
        EXPECT_FALSE(pellarin::files::fileStatus(normal.parkingFolder));
        std::printf("full disk, %s: %ls\n", level.name, text(outcome).c_str());
        EXPECT_TRUE(pellarin::files::isPlainFile(copy));
        EXPECT_EQ(text(run(Action::Install)), L"success");
        EXPECT_EQ(text(run(Action::Test)), L"success");
        EXPECT_EQ(text(uninstallAsCopy(copy)), L"success");
        EXPECT_EQ(text(run(Action::Uninstall)), L"success"); // sweeps the parked copy
        const Snapshot after = snapshot();
        EXPECT_EQ(after, pristine) << describe(after);
    }
}

TEST_F(InstallTransaction, FailingConnectionTestAfterAFirstInstallUndoesIt) {
    // The QA host cannot open its clip cache when a file stands where its folder belongs.
    writeFile(localAppDataFolder() + L"\\Pellarin Bridge QA", "in the way");
    const Snapshot before = snapshot();
    EXPECT_EQ(text(run(Action::Install, true)), texts::helperFailed.english);
    Snapshot after = snapshot();
    after.erase(L"dir:qa");
    EXPECT_EQ(after, before) << describe(after);
    EXPECT_FALSE(pellarin::files::fileStatus(qaPlan.buildFolder));
}

TEST_F(InstallTransaction, TargetThatIsAFolderFailsAndKeepsTheBuildFolder) {
    ASSERT_EQ(text(run(Action::Install)), L"success");
    pellarin::files::removeTree(plan.manifestPath);
    makeFolder(plan.manifestPath);
    writeUserString(normal.hostKey, L"", std::nullopt);
    const Snapshot before = snapshot();
    EXPECT_EQ(text(run(Action::Install)), foreign);
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(text(run(Action::Uninstall)), foreign);
    EXPECT_EQ(snapshot(), before);
}

TEST_F(InstallTransaction, UninstallRefusesWhileAHostRunsFromABuildFolder) {
    ASSERT_EQ(text(run(Action::Install)), L"success");
    // A host as Chrome starts it, waiting for input on a pipe that the test holds.
    std::optional<pellarin::Pipe> pipe = pellarin::createPipe(true);
    ASSERT_TRUE(pipe);
    SetHandleInformation(pipe->writeEnd.get(), HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = pipe->readEnd.get();
    startup.hStdOutput = GetStdHandle(STD_ERROR_HANDLE);
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    std::wstring command = L"\"" + plan.hostPath + L"\" " PELLARIN_ALLOWED_ORIGIN;
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                               nullptr, nullptr, &startup, &process));
    const pellarin::files::UniqueHandle host(process.hProcess);
    const pellarin::files::UniqueHandle thread(process.hThread);
    pipe->readEnd.reset();
    Sleep(300);

    const Snapshot before = snapshot();
    EXPECT_EQ(text(run(Action::Uninstall)), inUse);
    EXPECT_EQ(snapshot(), before);

    pipe->writeEnd.reset();
    EXPECT_EQ(WaitForSingleObject(host.get(), 20000), WAIT_OBJECT_0);
    EXPECT_EQ(text(run(Action::Uninstall)), L"success");
    EXPECT_FALSE(pellarin::files::fileStatus(normal.installFolder));
}

// A build folder of this build's name that holds nothing, or nothing but stage files, is what a
// user or a cleaning tool left of one, or an older setup that was cut short: every action takes it
// for the installation's own, although no registration names it. Anything else in it keeps it
// foreign (the table of foreign locations).
TEST_F(InstallTransaction, AnEmptiedBuildFolderIsReusedOrRemovedByEveryAction) {
    struct Journey {
        const char* name;
        bool stageFile;
        Action first;
        const wchar_t* expected;
    };
    const std::vector<Journey> journeys{
        {"emptied, then Install", false, Action::Install, nullptr},
        {"holding only a stage file, then Test", true, Action::Test, repair},
        {"emptied, then Uninstall", false, Action::Uninstall, nullptr},
    };
    for (const Journey& journey : journeys) {
        SCOPED_TRACE(journey.name);
        clean();
        ASSERT_EQ(text(run(Action::Install)), L"success");
        for (const pellarin::files::DirectoryEntry& entry :
             pellarin::files::listDirectory(plan.buildFolder)) {
            pellarin::files::removeTree(buildFile(entry.name));
        }
        if (journey.stageFile) {
            writeFile(buildFile(L"stage-0123456789abcdef01234567"), "partial");
        }
        RegDeleteTreeW(HKEY_CURRENT_USER, normal.hostKey.c_str());
        RegDeleteTreeW(HKEY_CURRENT_USER, normal.uninstallKey.c_str());
        EXPECT_EQ(text(run(journey.first)), text(journey.expected));
        if (journey.first != Action::Install) {
            EXPECT_FALSE(pellarin::files::fileStatus(normal.installFolder));
        }
        expectInstallTestUninstallEndClean();
    }
}

// Someone's file under the old- name that Uninstall retires the build folder to: the folder is
// retired under another free old- name, and the stranger's folder stays as it was.
TEST_F(InstallTransaction, UninstallRetiresUnderAnotherNameWhenItsOwnIsTaken) {
    ASSERT_EQ(text(run(Action::Install)), L"success");
    const std::wstring taken = normal.installFolder + L"\\old-" +
                               plan.buildFolder.substr(normal.installFolder.size() + 1, 12);
    makeFolder(taken);
    writeFile(taken + L"\\notes.txt", "someone's");
    EXPECT_EQ(text(run(Action::Uninstall)), L"success");
    expectNoRegistration();
    Snapshot left;
    addTree(left, normal.installFolder, L"");
    EXPECT_EQ(left.size(), 3u) << describe(left); // the install folder, the taken one, its file
    EXPECT_EQ(readFile(taken + L"\\notes.txt"), "someone's");
    EXPECT_EQ(text(run(Action::Install)), L"success");
    EXPECT_EQ(text(run(Action::Test)), L"success");
    EXPECT_EQ(text(run(Action::Uninstall)), L"success");
    EXPECT_EQ(readFile(taken + L"\\notes.txt"), "someone's");
}

// Another process's current folder inside a build folder stands in for any file open in it, which
// Windows counts and Wine does not: Uninstall, from the download or as the installed copy, refuses
// with the in-use text before it changes anything (no registry change, no parked copy) and
// succeeds once that process has gone.
TEST_F(InstallTransaction, UninstallRefusesBeforeAnyChangeWhileABuildFolderCannotMove) {
    for (const bool asCopy : {false, true}) {
        SCOPED_TRACE(asCopy ? "the installed copy" : "the downloaded setup");
        clean();
        ASSERT_EQ(text(run(Action::Install)), L"success");
        const auto uninstallOnce = [&] {
            return asCopy ? uninstallAsCopy(buildFile(setupCopyFileName)) : run(Action::Uninstall);
        };
        CurrentFolderHolder holder(plan.buildFolder);
        const Snapshot before = snapshot();
        EXPECT_EQ(text(uninstallOnce()), inUse);
        EXPECT_EQ(snapshot(), before) << describe(before);
        holder.release();
        EXPECT_EQ(text(run(Action::Test)), L"success");
        EXPECT_EQ(text(uninstallOnce()), L"success");
        EXPECT_EQ(text(run(Action::Uninstall)), L"success"); // sweeps a parked copy
        expectNoRegistration();
        EXPECT_FALSE(pellarin::files::fileStatus(normal.installFolder));
        EXPECT_FALSE(pellarin::files::fileStatus(normal.parkingFolder));
    }
}

// A power cut must not keep the removed files and lose the registry's removal: the changed keys
// are written to disk at the commit, before Uninstall moves its first file, and before Install
// reports success. A flush that fails is a failing change like any other; the failing-step sweeps
// show its rollback.
TEST_F(InstallTransaction, TheRegistryIsFlushedAtTheCommitBeforeAnyFileMoves) {
    using pellarin::files::Mutation;
    std::string seen;
    faults.observe([&](Mutation mutation) {
        switch (mutation) {
        case Mutation::CreateKey:
        case Mutation::SetValue:
        case Mutation::DeleteValue:
        case Mutation::DeleteKey:
            seen += 'r';
            return;
        case Mutation::FlushKey:
            seen += 'F';
            return;
        case Mutation::MakeFolder:
        case Mutation::MakeFile:
        case Mutation::SetAcl:
            seen += 'c'; // the flavour's lock file is made before anything else
            return;
        default:
            seen += 'f';
        }
    });
    const std::vector<std::pair<Action, std::regex>> orders{
        {Action::Install, std::regex("[cf]+r+F+")},
        {Action::Uninstall, std::regex("c*r+F+[cf]+")},
    };
    for (const auto& [action, order] : orders) {
        SCOPED_TRACE(action == Action::Install ? "Install" : "Uninstall");
        seen.clear();
        ASSERT_EQ(text(run(action)), L"success");
        EXPECT_TRUE(std::regex_match(seen, order)) << seen;
    }
}

// What a holder keeps Uninstall from removing at once must not outlive the next run of any
// action: the install folder as another process's current folder, a handle on the build folder
// that lets deletion go on. A handle on the marker makes Uninstall refuse before any change.
TEST_F(InstallTransaction, NothingUninstallCouldRemoveOutlivesTheNextRun) {
    struct Case {
        const char* name;
        std::wstring held;
        bool asCurrentFolder;
        const wchar_t* uninstalled;
    };
    const std::vector<Case> cases{
        {"the install folder is another process's current folder", normal.installFolder, true,
         nullptr},
        {"the build folder is held with delete sharing", plan.buildFolder, false, nullptr},
        {"the marker is held with delete sharing", buildFile(ownerFileName), false, inUse},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clean();
        ASSERT_EQ(text(run(Action::Install)), L"success");
        std::optional<CurrentFolderHolder> holder;
        pellarin::files::UniqueHandle handle;
        if (c.asCurrentFolder) {
            holder.emplace(c.held);
        } else {
            handle = openSharingEverything(c.held);
            ASSERT_TRUE(handle.valid());
        }
        const Snapshot before = snapshot();
        const wchar_t* const outcome = run(Action::Uninstall);
        EXPECT_EQ(text(outcome), text(c.uninstalled));
        if (outcome != nullptr) {
            EXPECT_EQ(snapshot(), before) << describe(before);
        }
        holder.reset();
        handle.reset();
        EXPECT_EQ(text(run(Action::Test)), outcome == nullptr ? repair : L"success");
        if (outcome == nullptr) {
            const Snapshot after = snapshot();
            EXPECT_FALSE(pellarin::files::fileStatus(normal.installFolder)) << describe(after);
        }
        expectInstallTestUninstallEndClean();
    }
}

TEST_F(InstallTransaction, UninstallLeavesTheClipCacheAndForeignContentAlone) {
    ASSERT_EQ(text(run(Action::Install, true)), L"success");
    const std::wstring cache = localAppDataFolder() + L"\\Pellarin Bridge QA";
    ASSERT_TRUE(isDirectory(cache)); // the connection test's host opened it
    const std::wstring clip = cache + L"\\clip.mid";
    writeFile(clip, "MThd");
    writeFile(qaPlan.buildFolder + L"\\readme.txt", "someone's");
    // Under a name of an interrupted step only the setup's own files go.
    const std::wstring interrupted = qa.installFolder + L"\\old-0123456789ab";
    makeFolder(interrupted);
    writeFile(interrupted + L"\\readme.txt", "someone's");
    writeFile(pellarin::files::childPath(interrupted, ownerFileName), "partial");
    EXPECT_EQ(text(run(Action::Uninstall, true)), L"success");
    EXPECT_EQ(readFile(clip), "MThd");
    EXPECT_EQ(readFile(qaPlan.buildFolder + L"\\readme.txt"), "someone's");
    EXPECT_EQ(readFile(interrupted + L"\\readme.txt"), "someone's");
    EXPECT_FALSE(
        pellarin::files::fileStatus(pellarin::files::childPath(interrupted, ownerFileName)));
    EXPECT_FALSE(
        pellarin::files::fileStatus(pellarin::files::childPath(qaPlan.buildFolder, ownerFileName)));
    // Without installFolder there is nothing to remove, and the registry is left alone.
    pellarin::files::removeTree(qa.installFolder);
    writeUserString(qa.hostKey, L"", L"C:\\x.json");
    EXPECT_EQ(text(run(Action::Uninstall, true)), L"success");
    EXPECT_EQ(readUserString(qa.hostKey, L""), L"C:\\x.json");
}

TEST_F(InstallTransaction, ParkedCopiesAreSweptOnlyWhileTheirMarkerMatches) {
    const std::string copy = "MZ a parked setup copy";
    struct Case {
        const char* name;
        std::string marker;
        bool swept;
    };
    const std::vector<Case> cases{
        {"matching", pellarin::sha256Hex(pellarin::asBytes(copy)), true},
        {"replaced copy", pellarin::sha256Hex(pellarin::asBytes("other")), false},
        {"marker with line feed", pellarin::sha256Hex(pellarin::asBytes(copy)) + "\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clean();
        makeFolder(normal.temporaryFolder);
        pellarin::files::ensurePrivateDirectory(normal.parkingFolder);
        writeFile(pellarin::files::childPath(normal.parkingFolder, setupCopyFileName), copy);
        writeFile(pellarin::files::childPath(normal.parkingFolder, ownerFileName), c.marker);
        EXPECT_EQ(text(run(Action::Uninstall)), L"success");
        EXPECT_EQ(!pellarin::files::fileStatus(normal.parkingFolder), c.swept);
    }
}

} // namespace
} // namespace setup

int main(int argc, char** argv) {
    if (argc == 2 && argv[1] == setup::holdSwitch) {
        return setup::holdCurrentFolder();
    }
    if (argc == 5 && argv[1] == setup::childSwitch) {
        pellarin::files::MutationFaults faults;
        const auto error = static_cast<std::uint32_t>(std::strtoul(argv[4], nullptr, 10));
        if (error == 0) {
            faults.crashAt(std::atoi(argv[3]));
        } else {
            faults.failNumber(std::atoi(argv[3]));
            faults.failWith(error);
        }
        return setup::exitCodeOf(setup::run(static_cast<setup::Action>(std::atoi(argv[2]))));
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
