#include "setup/install/BuildFolder.h"

#include "lib/files/Files.h"
#include "setup/install/OwnPath.h"
#include "setup/install/ParkedCopy.h"
#include "setup/ui/Localization.h"

#include <algorithm>

namespace setup {
namespace {

constexpr std::size_t buildNameLength = 16;

bool isLowerHex(wchar_t c) {
    return (c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f');
}

bool isLowerHexText(std::string_view text) {
    return std::ranges::all_of(text, [](char c) { return isLowerHex(static_cast<wchar_t>(c)); });
}

} // namespace

std::string markerText(const std::string& setupDigest, const std::string& hostDigest) {
    return setupDigest + "\n" + hostDigest;
}

bool isOwnedBuildFolder(const InstallLayout& layout, const std::wstring& path) {
    const std::wstring prefix = layout.installFolder + L"\\";
    if (path.size() != prefix.size() + buildNameLength || !path.starts_with(prefix)) {
        return false;
    }
    const std::wstring name = path.substr(prefix.size());
    if (!std::ranges::all_of(name, isLowerHex) || !pellarin::files::isRealDirectory(path)) {
        return false;
    }
    const std::optional<pellarin::Bytes> marker = pellarin::files::readSmallFile(
        pellarin::files::childPath(path, ownerFileName), markerBytes);
    if (!marker || marker->size() != markerBytes) {
        return false;
    }
    const std::string text(marker->begin(), marker->end());
    return text[64] == '\n' && isLowerHexText(std::string_view(text).substr(0, 64)) &&
           isLowerHexText(std::string_view(text).substr(65)) &&
           std::ranges::equal(name, std::string_view(text).substr(0, buildNameLength),
                              [](wchar_t a, char b) { return a == static_cast<wchar_t>(b); });
}

bool isOwnedRegistration(const InstallLayout& layout, const std::wstring& manifestPath) {
    const std::wstring folder = pellarin::files::parentPath(manifestPath);
    return pellarin::files::childPath(folder, layout.manifestFileName) == manifestPath &&
           isOwnedBuildFolder(layout, folder);
}

void removeBuildFolder(const InstallLayout& layout, const std::wstring& folder) {
    for (const std::wstring& leaf :
         {layout.hostFileName, layout.manifestFileName, std::wstring(setupCopyFileName),
          std::wstring(ownerFileName)}) {
        const std::wstring file = pellarin::files::childPath(folder, leaf);
        if (!pellarin::files::fileStatus(file)) {
            continue;
        }
        require(pellarin::files::isPlainFile(file), texts::foreignInstallation);
        if (pellarin::files::deleteFile(file)) {
            continue;
        }
        require(leaf == setupCopyFileName && file == ownPath(), texts::updateFailure);
        parkRunningCopy(layout, file);
    }
    pellarin::files::removeDirectory(folder);
}

} // namespace setup
