#include "setup/install/Uninstall.h"

#include "lib/files/Files.h"
#include "lib/system/UniqueResource.h"
#include "lib/system/WindowsCompat.h"
#include "setup/install/BuildFolder.h"
#include "setup/install/OwnPath.h"
#include "setup/install/ParkedCopy.h"
#include "setup/registry/Registry.h"
#include "setup/registry/RegistryJournal.h"
#include "setup/ui/Localization.h"

#include <vector>

namespace setup {
namespace {

// An exclusive open for writing and deletion fails while a host or a setup copy runs from the
// file, or anything else holds it open.
void requireNotInUse(const std::wstring& file) {
    const pellarin::files::UniqueHandle opened(CreateFileW(file.c_str(), GENERIC_WRITE | DELETE, 0,
                                                           nullptr, OPEN_EXISTING,
                                                           FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    require(opened.valid(), texts::fileInUse);
}

// Renaming a folder opens it for deletion, which fails while another process has it as its
// current folder. Files open in it, which on Windows refuse the rename too, are checked one by
// one; this open shares everything, so it refuses no one else.
void requireMovable(const std::wstring& folder) {
    const pellarin::files::UniqueHandle opened(CreateFileW(
        folder.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    require(opened.valid(), texts::fileInUse);
}

// Everything removeBuildFolder will need, checked while nothing has changed: its files plain and
// open nowhere else (the running copy parkable instead), the folder movable when it is to be
// renamed.
void requireRemovable(const InstallLayout& layout, const std::wstring& folder) {
    for (const std::wstring& leaf :
         {layout.hostFileName, layout.manifestFileName, std::wstring(setupCopyFileName),
          std::wstring(ownerFileName)}) {
        const std::wstring file = pellarin::files::childPath(folder, leaf);
        if (!pellarin::files::fileStatus(file)) {
            continue;
        }
        require(pellarin::files::isPlainFile(file), texts::foreignInstallation);
        if (leaf == setupCopyFileName && isOwnFile(file)) {
            requireParkingPossible(layout, file);
        } else {
            requireNotInUse(file);
        }
    }
    for (const std::wstring& stage : stageFiles(folder)) {
        requireNotInUse(stage);
    }
    if (holdsOnlySetupFiles(layout, folder)) {
        requireMovable(folder);
    }
}

std::vector<std::wstring> surveyBuildFolders(const InstallLayout& layout,
                                             const Registration& registration) {
    std::vector<std::wstring> owned;
    for (const pellarin::files::DirectoryEntry& entry :
         pellarin::files::listDirectory(layout.installFolder)) {
        const std::wstring folder = pellarin::files::childPath(layout.installFolder, entry.name);
        if (!isOwnBuildFolder(layout, folder, registration.manifestPath)) {
            continue;
        }
        owned.push_back(folder);
        requireRemovable(layout, folder);
    }
    return owned;
}

// A setup started from a console in its build folder has that folder as its own current folder,
// which would keep it from renaming and removing the folder as much as another process's would.
void leaveInstallFolder(const InstallLayout& layout) {
    std::wstring current(32768, L'\0');
    const DWORD length = GetCurrentDirectoryW(static_cast<DWORD>(current.size()), current.data());
    const std::wstring& folder = layout.installFolder;
    if (length < folder.size() || length >= current.size() ||
        (length > folder.size() && current[folder.size()] != L'\\') ||
        !pellarin::files::isSamePath(current.substr(0, folder.size()), folder)) {
        return;
    }
    std::wstring system(MAX_PATH, L'\0');
    const UINT systemLength = GetSystemDirectoryW(system.data(), MAX_PATH);
    if (systemLength > 0 && systemLength < MAX_PATH) {
        system.resize(systemLength);
        SetCurrentDirectoryW(system.c_str());
    }
}

std::optional<std::wstring> restoreTarget(const InstallLayout& layout,
                                          const Registration& registration) {
    const bool restore = registration.installLocation == layout.installFolder &&
                         readUserString(layout.uninstallKey, L"RestoreLegacy") == L"1" &&
                         !layout.qa && pellarin::files::isPlainFile(layout.legacyManifestPath);
    return restore ? std::optional(layout.legacyManifestPath) : std::nullopt;
}

// Chrome's key naming anything under installFolder that is not this installation's own would
// keep a working host registered after a reported success.
void requireNoForeignRegistrationInside(const InstallLayout& layout,
                                        const Registration& registration) {
    const std::optional<std::wstring>& registered = registration.manifestPath;
    const std::size_t length = layout.installFolder.size();
    if (!registered || registered->size() <= length || (*registered)[length] != L'\\' ||
        !pellarin::files::isSamePath(registered->substr(0, length), layout.installFolder)) {
        return;
    }
    require(isOwnedRegistration(layout, *registered) || isStaleRegistration(layout, *registered),
            texts::foreignInstallation);
}

void removeRegistration(const InstallLayout& layout, const Registration& registration) {
    RegistryJournal journal;
    const std::optional<std::wstring>& registered = registration.manifestPath;
    if (registered &&
        (isOwnedRegistration(layout, *registered) || isStaleRegistration(layout, *registered))) {
        journal.set(layout.hostKey, L"", restoreTarget(layout, registration));
    }
    if (registration.installLocation == layout.installFolder) {
        for (const wchar_t* name : {L"DisplayName", L"DisplayVersion", L"DisplayIcon",
                                    L"UninstallString", L"RestoreLegacy", L"InstallLocation"}) {
            journal.set(layout.uninstallKey, name, std::nullopt);
        }
    }
    journal.commit();
}

} // namespace

// Without installFolder there are no files to remove, but a registration and an uninstall entry
// that name it are still this installation's own.
void uninstall(const InstallLayout& layout, const Registration& registration) {
    requireNoForeignRegistrationInside(layout, registration);
    const bool present = pellarin::files::isRealDirectory(layout.installFolder);
    if (present) {
        leaveInstallFolder(layout);
    }
    const std::vector<std::wstring> owned =
        present ? surveyBuildFolders(layout, registration) : std::vector<std::wstring>{};
    removeRegistration(layout, registration);
    for (const std::wstring& folder : owned) {
        removeBuildFolder(layout, folder);
    }
    if (present) {
        pellarin::files::removeDirectory(layout.installFolder);
    }
}

} // namespace setup
