#include "setup/install/BuildFolder.h"

#include "lib/files/Files.h"
#include "lib/files/PrivateDirectory.h"
#include "lib/system/SystemRandom.h"
#include "lib/text/Hex.h"
#include "setup/install/OwnPath.h"
#include "setup/install/ParkedCopy.h"
#include "setup/ui/Localization.h"

#include <algorithm>
#include <array>
#include <vector>

namespace setup {
namespace {

namespace files = pellarin::files;

constexpr std::size_t buildNameLength = 16;
constexpr std::wstring_view stagePrefix = L"stage-";
constexpr std::size_t stageHexLength = 24;
constexpr std::wstring_view newPrefix = L"new-";
constexpr std::wstring_view oldPrefix = L"old-";

bool isLowerHexTail(std::wstring_view text, std::size_t from) {
    return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(from), text.end(),
                       pellarin::isLowerHexDigit);
}

bool hasBuildFolderName(const InstallLayout& layout, const std::wstring& path) {
    const std::wstring prefix = layout.installFolder + L"\\";
    return path.size() == prefix.size() + buildNameLength && path.starts_with(prefix) &&
           isLowerHexTail(path, prefix.size());
}

bool isInterruptedName(std::wstring_view name) {
    return name.size() == buildNameLength &&
           (name.starts_with(newPrefix) || name.starts_with(oldPrefix)) &&
           isLowerHexTail(name, newPrefix.size());
}

// installFolder\<prefix><the build name's first 12 characters>
std::wstring interruptedName(const std::wstring& folder, std::wstring_view prefix) {
    const std::wstring name = folder.substr(folder.size() - buildNameLength);
    return files::childPath(files::parentPath(folder),
                            std::wstring(prefix) + name.substr(0, buildNameLength - prefix.size()));
}

bool isStageName(std::wstring_view name) {
    return name.size() == stagePrefix.size() + stageHexLength && name.starts_with(stagePrefix) &&
           isLowerHexTail(name, stagePrefix.size());
}

std::array<std::wstring_view, 4> knownLeaves(const InstallLayout& layout) {
    return {layout.hostFileName, layout.manifestFileName, setupCopyFileName, ownerFileName};
}

bool isSetupFileName(const InstallLayout& layout, std::wstring_view name) {
    const std::array<std::wstring_view, 4> known = knownLeaves(layout);
    return isStageName(name) || std::find(known.begin(), known.end(), name) != known.end();
}

bool isPlainEntry(const files::DirectoryEntry& entry) {
    return (entry.attributes & (files::directoryAttribute | files::reparsePointAttribute)) == 0;
}

// Every known name that is present must be a plain file; checked before anything changes.
void requirePlainKnownFiles(const InstallLayout& layout, const std::wstring& folder) {
    for (const std::wstring_view leaf : knownLeaves(layout)) {
        const std::wstring file = files::childPath(folder, leaf);
        require(!files::fileStatus(file) || files::isPlainFile(file), texts::foreignInstallation);
    }
}

// The known files and the stage files, the marker last, then the folder if that emptied it.
// False when a file could not be deleted.
bool emptyFolder(const InstallLayout& layout, const std::wstring& folder) {
    bool emptied = true;
    const auto remove = [&](const std::wstring& file) {
        if (files::isPlainFile(file) && !files::deleteFile(file)) {
            emptied = false;
        }
    };
    for (const std::wstring_view leaf : knownLeaves(layout)) {
        if (leaf != ownerFileName) {
            remove(files::childPath(folder, leaf));
        }
    }
    for (const std::wstring& stage : stageFiles(folder)) {
        remove(stage);
    }
    // The marker goes only with the rest: a host still running from the folder keeps it ours, so
    // a later run finds and finishes it.
    if (emptied) {
        remove(files::childPath(folder, ownerFileName));
    }
    files::removeDirectory(folder);
    return emptied;
}

// The run's opening removed what an interrupted run left under the name: what is still there is
// someone else's, or a file of the setup's that could not be deleted.
void requireFreeName(const InstallLayout& layout, const std::wstring& path) {
    if (files::fileStatus(path)) {
        require(files::isRealDirectory(path) && holdsOnlySetupFiles(layout, path),
                texts::foreignInstallation);
        require(false, texts::updateFailure);
    }
}

// The folder's own old- name, or where the opening could not clear that one (someone else's file
// keeps it), another free one: the next run finishes a folder under any old- name.
std::wstring freeRetiredName(const std::wstring& folder) {
    std::wstring name = interruptedName(folder, oldPrefix);
    pellarin::SystemRandom random;
    for (int attempt = 0; attempt < 8 && !files::isMissing(name); ++attempt) {
        const std::string hex =
            pellarin::toHex(random.bytes((buildNameLength - oldPrefix.size()) / 2));
        name = files::childPath(files::parentPath(folder),
                                std::wstring(oldPrefix) + std::wstring(hex.begin(), hex.end()));
    }
    require(files::isMissing(name), texts::updateFailure);
    return name;
}

// What a user or a cleaning tool leaves of a build folder: nothing, or only stage files.
bool isEmptiedBuildFolder(const InstallLayout& layout, const std::wstring& path) {
    if (!hasBuildFolderName(layout, path) || !files::isRealDirectory(path)) {
        return false;
    }
    const std::vector<files::DirectoryEntry> entries = files::listDirectory(path);
    return std::all_of(entries.begin(), entries.end(), [](const files::DirectoryEntry& entry) {
        return isStageName(entry.name) && isPlainEntry(entry);
    });
}

} // namespace

std::vector<std::wstring> stageFiles(const std::wstring& folder) {
    std::vector<std::wstring> stages;
    for (const files::DirectoryEntry& entry : files::listDirectory(folder)) {
        std::wstring path = files::childPath(folder, entry.name);
        if (isStageName(entry.name) && files::isPlainFile(path)) {
            stages.push_back(std::move(path));
        }
    }
    return stages;
}

bool holdsOnlySetupFiles(const InstallLayout& layout, const std::wstring& folder) {
    const std::vector<files::DirectoryEntry> entries = files::listDirectory(folder);
    return std::all_of(entries.begin(), entries.end(), [&](const files::DirectoryEntry& entry) {
        return isSetupFileName(layout, entry.name) && isPlainEntry(entry);
    });
}

std::string markerText(const std::string& setupDigest, const std::string& hostDigest) {
    return setupDigest + "\n" + hostDigest;
}

bool isOwnedBuildFolder(const InstallLayout& layout, const std::wstring& path) {
    if (!hasBuildFolderName(layout, path) || !files::isRealDirectory(path)) {
        return false;
    }
    const std::wstring name = path.substr(path.size() - buildNameLength);
    const std::optional<pellarin::Bytes> marker =
        files::readSmallFile(files::childPath(path, ownerFileName), markerBytes);
    if (!marker || marker->size() != markerBytes) {
        return false;
    }
    const std::string text(marker->begin(), marker->end());
    return text[64] == '\n' && pellarin::isLowerHex(std::string_view(text).substr(0, 64), 64) &&
           pellarin::isLowerHex(std::string_view(text).substr(65), 64) &&
           std::ranges::equal(name, std::string_view(text).substr(0, buildNameLength),
                              [](wchar_t a, char b) { return a == static_cast<wchar_t>(b); });
}

std::optional<std::wstring> registeredBuildFolder(const InstallLayout& layout,
                                                  const std::wstring& manifestPath) {
    std::wstring folder = files::parentPath(manifestPath);
    if (files::childPath(folder, layout.manifestFileName) != manifestPath ||
        !hasBuildFolderName(layout, folder)) {
        return std::nullopt;
    }
    return folder;
}

bool isOwnBuildFolder(const InstallLayout& layout, const std::wstring& path,
                      const std::optional<std::wstring>& registeredManifest) {
    if (isOwnedBuildFolder(layout, path)) {
        return true;
    }
    return registeredManifest && registeredBuildFolder(layout, *registeredManifest) == path &&
           files::isRealDirectory(path) && holdsOnlySetupFiles(layout, path);
}

bool isOwnedRegistration(const InstallLayout& layout, const std::wstring& manifestPath) {
    const std::optional<std::wstring> folder = registeredBuildFolder(layout, manifestPath);
    return folder && isOwnBuildFolder(layout, *folder, manifestPath);
}

bool isStaleRegistration(const InstallLayout& layout, const std::wstring& manifestPath) {
    const std::optional<std::wstring> folder = registeredBuildFolder(layout, manifestPath);
    return folder && files::isMissing(*folder);
}

void removeStageFiles(const std::wstring& folder) {
    for (const std::wstring& stage : stageFiles(folder)) {
        files::deleteFile(stage);
    }
}

void createBuildFolder(const InstallLayout& layout, const std::wstring& folder,
                       const std::string& marker) {
    const std::wstring partial = interruptedName(folder, newPrefix);
    requireFreeName(layout, partial);
    try {
        files::ensurePrivateDirectory(partial);
        files::writeNewFile(files::childPath(partial, ownerFileName), pellarin::asBytes(marker));
        files::renameNoReplace(partial, folder);
    } catch (...) {
        emptyFolder(layout, partial);
        throw;
    }
}

void removeBuildFolder(const InstallLayout& layout, const std::wstring& folder) {
    requirePlainKnownFiles(layout, folder);
    const std::wstring copy = files::childPath(folder, setupCopyFileName);
    if (files::isPlainFile(copy) && isOwnFile(copy)) {
        parkRunningCopy(layout, copy);
    }
    // Someone else's file keeps its place: the folder is emptied of the setup's files where it
    // is, the marker last, and stays.
    if (!holdsOnlySetupFiles(layout, folder)) {
        require(emptyFolder(layout, folder), texts::updateFailure);
        return;
    }
    const std::wstring retired = freeRetiredName(folder);
    require(files::moveFileWriteThrough(folder, retired), texts::updateFailure);
    require(emptyFolder(layout, retired), texts::updateFailure);
}

void removeLeftBuildFolders(const InstallLayout& layout, const std::wstring& buildFolder) noexcept {
    try {
        // Never through a link to somewhere else.
        if (!files::isRealDirectory(layout.programsFolder) ||
            !files::isRealDirectory(layout.installFolder)) {
            return;
        }
        for (const files::DirectoryEntry& entry : files::listDirectory(layout.installFolder)) {
            const std::wstring folder = files::childPath(layout.installFolder, entry.name);
            if (isInterruptedName(entry.name) && files::isRealDirectory(folder)) {
                emptyFolder(layout, folder);
            }
        }
        if (isEmptiedBuildFolder(layout, buildFolder)) {
            emptyFolder(layout, buildFolder);
        }
        // Listed first, so that a folder with anything in it costs no change.
        if (files::listDirectory(layout.installFolder).empty()) {
            files::removeDirectory(layout.installFolder);
        }
    } catch (...) {
        // What cannot be removed now is removed by a later run.
    }
}

} // namespace setup
