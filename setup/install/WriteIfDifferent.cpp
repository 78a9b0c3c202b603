#include "setup/install/WriteIfDifferent.h"

#include "lib/files/FileFailure.h"
#include "lib/files/Files.h"
#include "lib/system/SystemRandom.h"
#include "lib/text/Hex.h"
#include "setup/install/InstallLayout.h"
#include "setup/ui/Localization.h"

#include <algorithm>

namespace setup {

std::wstring makeStageName() {
    pellarin::SystemRandom random;
    const std::string hex = pellarin::toHex(random.bytes(12));
    return L"stage-" + std::wstring(hex.begin(), hex.end());
}

bool fileHolds(const std::wstring& path, pellarin::ByteView bytes, std::uint64_t limit) {
    const std::optional<pellarin::Bytes> content = pellarin::files::readSmallFile(path, limit);
    return content && std::ranges::equal(*content, bytes);
}

void writeIfDifferent(const std::wstring& target, pellarin::ByteView bytes) {
    if (pellarin::files::fileStatus(target)) {
        require(pellarin::files::isPlainFile(target), texts::foreignInstallation);
        if (fileHolds(target, bytes, largestInstalledFile)) {
            return;
        }
    }
    replaceThroughStage(target, bytes);
}

void replaceThroughStage(const std::wstring& target, pellarin::ByteView bytes) {
    const std::wstring stageName = makeStageName();
    try {
        pellarin::files::replaceFile(target, bytes, stageName);
    } catch (const pellarin::files::FileFailure&) {
        // No later run knows this random name: a stage file left now would stay for good.
        const std::wstring stage =
            pellarin::files::childPath(pellarin::files::parentPath(target), stageName);
        if (pellarin::files::isPlainFile(stage)) {
            pellarin::files::deleteFile(stage);
        }
        throw;
    }
}

} // namespace setup
