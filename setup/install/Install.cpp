#include "setup/install/Install.h"

#include "lib/files/Files.h"
#include "lib/files/PrivateDirectory.h"
#include "setup/install/BuildFolder.h"
#include "setup/install/OwnPath.h"
#include "setup/install/WriteIfDifferent.h"
#include "setup/registry/Registry.h"
#include "setup/registry/RegistryJournal.h"
#include "setup/resources/HostPayload.h"
#include "setup/trust/HostHandshake.h"
#include "setup/ui/Localization.h"

#include <optional>
#include <string>
#include <vector>

namespace setup {
namespace {

bool isDeveloperInstallation(const InstallLayout& layout, const Registration& registration) {
    return !layout.qa && registration.manifestPath == layout.legacyManifestPath &&
           pellarin::files::isPlainFile(layout.legacyManifestPath);
}

void requireOwnership(const InstallLayout& layout, const Registration& registration, bool developer,
                      bool replaceLegacy) {
    const std::optional<std::wstring>& registered = registration.manifestPath;
    require(!registered || (developer && replaceLegacy) ||
                isOwnedRegistration(layout, *registered) ||
                isStaleRegistration(layout, *registered),
            texts::foreignInstallation);
    require(registration.installLocation == layout.installFolder ||
                (!registration.installLocation && isUserKeyEmpty(layout.uninstallKey)),
            texts::foreignInstallation);
}

void makeParentFolders(const InstallLayout& layout) {
    if (!pellarin::files::isRealDirectory(layout.programsFolder)) {
        require(pellarin::files::createDirectory(layout.programsFolder), texts::updateFailure);
    }
    if (!pellarin::files::isRealDirectory(layout.installFolder)) {
        pellarin::files::ensurePrivateDirectory(layout.installFolder);
    }
}

std::wstring uninstallCommand(const InstallLayout& layout, const InstallPlan& plan) {
    return L"\"" + pellarin::files::childPath(plan.buildFolder, setupCopyFileName) +
           L"\" --uninstall" + (layout.qa ? L" --qa" : L"");
}

void writeFiles(const InstallPlan& plan) {
    // What a write cut short by a crash left behind.
    removeStageFiles(plan.buildFolder);
    writeIfDifferent(pellarin::files::childPath(plan.buildFolder, ownerFileName),
                     pellarin::asBytes(plan.markerText));
    writeIfDifferent(plan.hostPath, hostPayload());
    const std::wstring setupCopy = pellarin::files::childPath(plan.buildFolder, setupCopyFileName);
    writeIfDifferent(setupCopy, plan.setupBytes);
    require(fileHolds(plan.hostPath, hostPayload(), largestInstalledFile) &&
                fileHolds(setupCopy, plan.setupBytes, largestInstalledFile),
            texts::repairNeeded);
    testConnection(plan.hostPath, hostPayload());
    writeIfDifferent(plan.manifestPath, pellarin::asBytes(plan.manifestText));
    require(fileHolds(plan.manifestPath, pellarin::asBytes(plan.manifestText), largestManifestFile),
            texts::repairNeeded);
}

// The journal lives only here, so a failure has rolled the registry back before the caller
// decides about the build folder.
void writeFilesAndRegistry(const InstallLayout& layout, const InstallPlan& plan,
                           const Registration& registration, bool developer) {
    writeFiles(plan);
    RegistryJournal journal;
    const std::wstring& key = layout.uninstallKey;
    journal.set(key, L"InstallLocation", layout.installFolder);
    journal.set(key, L"DisplayName", layout.displayName);
    journal.set(key, L"DisplayVersion", std::wstring(displayVersion));
    journal.set(key, L"DisplayIcon",
                pellarin::files::childPath(plan.buildFolder, setupCopyFileName));
    journal.set(key, L"UninstallString", uninstallCommand(layout, plan));
    if (developer) {
        journal.set(key, L"RestoreLegacy", std::wstring(L"1"));
    }
    require(readUserString(layout.hostKey, L"") == registration.manifestPath,
            texts::foreignInstallation);
    journal.set(layout.hostKey, L"", plan.manifestPath);
    require(readUserString(layout.hostKey, L"") == plan.manifestPath, texts::repairNeeded);
    journal.commit();
}

// The new folder stays only when Chrome still points at it because the rollback could not restore
// its key; a stale registration that named it before this run does not count.
void discardNewBuildFolder(const InstallLayout& layout, const InstallPlan& plan,
                           const Registration& registration) noexcept {
    try {
        if (readUserString(layout.hostKey, L"") == plan.manifestPath &&
            registration.manifestPath != plan.manifestPath) {
            return;
        }
        removeStageFiles(plan.buildFolder);
        if (isOwnedBuildFolder(layout, plan.buildFolder)) {
            removeBuildFolder(layout, plan.buildFolder);
        } else {
            pellarin::files::removeDirectory(plan.buildFolder);
        }
    } catch (...) {
        // The failure that ended Install is the one to report.
    }
}

// Another build's folder that Chrome's key names although its marker was damaged by hand: once
// the key points at this build, nothing would prove it the installation's own any more.
std::optional<std::wstring> damagedRegisteredFolder(const InstallLayout& layout,
                                                    const InstallPlan& plan,
                                                    const Registration& registration) {
    if (!registration.manifestPath) {
        return std::nullopt;
    }
    std::optional<std::wstring> folder = registeredBuildFolder(layout, *registration.manifestPath);
    if (!folder || *folder == plan.buildFolder || isOwnedBuildFolder(layout, *folder) ||
        !isOwnBuildFolder(layout, *folder, registration.manifestPath) ||
        isOwnFile(pellarin::files::childPath(*folder, setupCopyFileName))) {
        return std::nullopt;
    }
    return folder;
}

// Once Chrome's key names this build, every other build folder of the flavour is a leftover. One
// whose host still serves a connection cannot be moved or emptied on Windows; it stays, whole,
// until the next Install or Uninstall.
void removeSupersededFolders(const InstallLayout& layout, const InstallPlan& plan,
                             const std::optional<std::wstring>& damaged) noexcept {
    std::vector<std::wstring> folders;
    try {
        if (damaged) {
            folders.push_back(*damaged);
        }
        for (const pellarin::files::DirectoryEntry& entry :
             pellarin::files::listDirectory(layout.installFolder)) {
            std::wstring folder = pellarin::files::childPath(layout.installFolder, entry.name);
            if (folder != plan.buildFolder && isOwnedBuildFolder(layout, folder)) {
                folders.push_back(std::move(folder));
            }
        }
    } catch (...) {
        // Install is complete; what is not listed now is removed by a later run.
    }
    for (const std::wstring& folder : folders) {
        try {
            removeBuildFolder(layout, folder);
        } catch (...) {
            // As above: a leftover that a later run removes.
        }
    }
}

} // namespace

void install(const InstallLayout& layout, const InstallPlan& plan, const Registration& registration,
             bool replaceLegacy) {
    const bool developer = isDeveloperInstallation(layout, registration);
    requireOwnership(layout, registration, developer, replaceLegacy);
    makeParentFolders(layout);
    const std::optional<std::wstring> damaged = damagedRegisteredFolder(layout, plan, registration);
    const bool created = !pellarin::files::fileStatus(plan.buildFolder).has_value();
    if (!created) {
        // A marker damaged by hand is repaired where Chrome's key names the folder.
        require(isOwnedBuildFolder(layout, plan.buildFolder)
                    ? fileHolds(pellarin::files::childPath(plan.buildFolder, ownerFileName),
                                pellarin::asBytes(plan.markerText), markerBytes)
                    : isOwnBuildFolder(layout, plan.buildFolder, registration.manifestPath),
                texts::foreignInstallation);
    }
    try {
        if (created) {
            createBuildFolder(layout, plan.buildFolder, plan.markerText);
        }
        writeFilesAndRegistry(layout, plan, registration, developer);
    } catch (...) {
        if (created) {
            discardNewBuildFolder(layout, plan, registration);
        }
        throw;
    }
    removeSupersededFolders(layout, plan, damaged);
}

void testInstallation(const InstallLayout& layout, const InstallPlan& plan,
                      const Registration& registration) {
    require(registration.manifestPath == plan.manifestPath, texts::repairNeeded);
    require(registration.installLocation == layout.installFolder, texts::repairNeeded);
    require(isOwnedBuildFolder(layout, plan.buildFolder), texts::repairNeeded);
    require(fileHolds(plan.manifestPath, pellarin::asBytes(plan.manifestText), largestManifestFile),
            texts::repairNeeded);
    require(fileHolds(pellarin::files::childPath(plan.buildFolder, setupCopyFileName),
                      plan.setupBytes, largestInstalledFile),
            texts::repairNeeded);
    require(fileHolds(plan.hostPath, hostPayload(), largestInstalledFile), texts::repairNeeded);
    testConnection(plan.hostPath, hostPayload());
}

} // namespace setup
