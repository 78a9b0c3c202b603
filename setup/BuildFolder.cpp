#include "setup/BuildFolder.h"

#include "lib/files/Files.h"
#include "lib/text/Hex.h"
#include "setup/FileSystem.h"
#include "setup/Localization.h"
#include "setup/OwnPath.h"
#include "setup/ParkedCopy.h"

#include <algorithm>
#include <vector>

namespace setup {
namespace {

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
    if (!manifestPath.ends_with(layout.manifestFileName)) {
        return std::nullopt;
    }
    return manifestPath.substr(0, manifestPath.size() - layout.manifestFileName.size());
}

bool isStageName(const std::wstring& name) {
    return name.size() == stagePrefix.size() + stageHexLength && name.starts_with(stagePrefix) &&
           std::all_of(name.begin() + static_cast<std::ptrdiff_t>(stagePrefix.size()), name.end(),
                       pellarin::isLowerHexDigit);
}

std::vector<std::wstring> stageFilesIn(const std::wstring& folder) {
    std::vector<std::wstring> stages;
    for (const pellarin::files::DirectoryEntry& entry : pellarin::files::listDirectory(folder)) {
        const std::wstring path = folder + L"\\" + entry.name;
        if (isStageName(entry.name) && isPlainFile(path)) {
            stages.push_back(path);
        }
    }
    return stages;
}

void removeKnownFile(const InstallLayout& layout, const std::wstring& folder,
                     const std::wstring& leaf) {
    const std::wstring file = folder + leaf;
    if (!pellarin::files::fileStatus(file)) {
        return;
    }
    require(isPlainFile(file), texts::foreignInstallation);
    if (deleteFile(file)) {
        return;
    }
    require(leaf == setupCopyFileName && isSamePath(file, ownPath()), texts::updateFailure);
    parkRunningCopy(layout, file);
}

} // namespace

std::string markerText(const std::string& setupDigest, const std::string& hostDigest) {
    return setupDigest + "\n" + hostDigest;
}

bool isOwnedBuildFolder(const InstallLayout& layout, const std::wstring& path) {
    if (!hasBuildFolderName(layout, path) || !isRealDirectory(path)) {
        return false;
    }
    const std::wstring name = path.substr(path.size() - buildNameLength);
    const std::optional<pellarin::Bytes> marker =
        pellarin::files::readSmallFile(path + ownerFileName, markerBytes);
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
    return folder && hasBuildFolderName(layout, *folder) && isMissing(*folder);
}

void removeStageFiles(const std::wstring& folder) {
    for (const std::wstring& stage : stageFilesIn(folder)) {
        deleteFile(stage);
    }
}

void removeBuildFolder(const InstallLayout& layout, const std::wstring& folder) {
    for (const std::wstring& leaf :
         {layout.hostFileName, layout.manifestFileName, std::wstring(setupCopyFileName)}) {
        removeKnownFile(layout, folder, leaf);
    }
    for (const std::wstring& stage : stageFilesIn(folder)) {
        require(deleteFile(stage), texts::updateFailure);
    }
    removeKnownFile(layout, folder, ownerFileName);
    removeFolder(folder);
}

} // namespace setup
