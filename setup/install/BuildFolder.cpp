#include "setup/install/BuildFolder.h"

#include "lib/files/Files.h"
#include "lib/text/Hex.h"
#include "setup/install/OwnPath.h"
#include "setup/install/ParkedCopy.h"
#include "setup/ui/Localization.h"

#include <algorithm>
#include <vector>

namespace setup {
namespace {

namespace files = pellarin::files;

constexpr std::size_t buildNameLength = 16;
constexpr std::wstring_view stagePrefix = L"stage-";
constexpr std::size_t stageHexLength = 24;

bool hasBuildFolderName(const InstallLayout& layout, const std::wstring& path) {
    const std::wstring prefix = layout.installFolder + L"\\";
    return path.size() == prefix.size() + buildNameLength && path.starts_with(prefix) &&
           std::all_of(path.begin() + static_cast<std::ptrdiff_t>(prefix.size()), path.end(),
                       pellarin::isLowerHexDigit);
}

std::optional<std::wstring> registeredBuildFolder(const InstallLayout& layout,
                                                  const std::wstring& manifestPath) {
    std::wstring folder = files::parentPath(manifestPath);
    if (files::childPath(folder, layout.manifestFileName) != manifestPath) {
        return std::nullopt;
    }
    return folder;
}

bool isStageName(const std::wstring& name) {
    return name.size() == stagePrefix.size() + stageHexLength && name.starts_with(stagePrefix) &&
           std::all_of(name.begin() + static_cast<std::ptrdiff_t>(stagePrefix.size()), name.end(),
                       pellarin::isLowerHexDigit);
}

std::vector<std::wstring> stageFilesIn(const std::wstring& folder) {
    std::vector<std::wstring> stages;
    for (const files::DirectoryEntry& entry : files::listDirectory(folder)) {
        std::wstring path = files::childPath(folder, entry.name);
        if (isStageName(entry.name) && files::isPlainFile(path)) {
            stages.push_back(std::move(path));
        }
    }
    return stages;
}

void removeKnownFile(const InstallLayout& layout, const std::wstring& folder,
                     std::wstring_view leaf) {
    const std::wstring file = files::childPath(folder, leaf);
    if (!files::fileStatus(file)) {
        return;
    }
    require(files::isPlainFile(file), texts::foreignInstallation);
    if (files::deleteFile(file)) {
        return;
    }
    require(leaf == setupCopyFileName && files::isSamePath(file, ownPath()), texts::updateFailure);
    parkRunningCopy(layout, file);
}

} // namespace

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

bool isOwnedRegistration(const InstallLayout& layout, const std::wstring& manifestPath) {
    const std::optional<std::wstring> folder = registeredBuildFolder(layout, manifestPath);
    return folder && isOwnedBuildFolder(layout, *folder);
}

bool isStaleRegistration(const InstallLayout& layout, const std::wstring& manifestPath) {
    const std::optional<std::wstring> folder = registeredBuildFolder(layout, manifestPath);
    return folder && hasBuildFolderName(layout, *folder) && files::isMissing(*folder);
}

void removeStageFiles(const std::wstring& folder) {
    for (const std::wstring& stage : stageFilesIn(folder)) {
        files::deleteFile(stage);
    }
}

void removeBuildFolder(const InstallLayout& layout, const std::wstring& folder) {
    for (const std::wstring_view leaf :
         {std::wstring_view(layout.hostFileName), std::wstring_view(layout.manifestFileName),
          setupCopyFileName}) {
        removeKnownFile(layout, folder, leaf);
    }
    for (const std::wstring& stage : stageFilesIn(folder)) {
        require(files::deleteFile(stage), texts::updateFailure);
    }
    removeKnownFile(layout, folder, ownerFileName);
    files::removeDirectory(folder);
}

} // namespace setup
