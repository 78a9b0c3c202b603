// The doctor's manifest verdict for files named on the command line, for the Chromium oracle:
// ManifestProbe <origin> <manifest>... prints, per manifest, "accepted" or
// "refused" and the findings. Each manifest's host name is its file name without ".json".
#include "lib/files/Files.h"
#include "lib/system/WideText.h"
#include "setup/doctor/Machine.h"
#include "setup/doctor/ManifestCheck.h"

#include <cstdio>
#include <string>

namespace {

using setup::doctor::ManifestFindings;

std::wstring hostNameOf(const std::wstring& path) {
    const std::size_t leaf = path.find_last_of(L"\\/") + 1;
    return path.substr(leaf, path.size() - leaf - 5);
}

std::string describe(const ManifestFindings& found) {
    std::string text = found.acceptedByBrowser() ? "accepted" : "refused";
    const std::pair<bool, const char*> flags[] = {
        {found.validJson, "json"},
        {found.nameMatches, "name"},
        {found.descriptionPresent, "desc"},
        {found.typeStdio, "type"},
        {found.hostPath.has_value(), "path"},
        {found.originsValid, "origins-valid"},
        {found.missingOrigins.empty(), "origin-matches"},
    };
    for (const auto& [holds, name] : flags) {
        text += std::string(" ") + (holds ? "+" : "-") + name;
    }
    return text;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) {
        std::fputs("usage: ManifestProbe <origin> <manifest>...\n", stderr);
        return 64;
    }
    const std::vector<std::string> origins{pellarin::toUtf8(argv[1])};
    for (int i = 2; i < argc; ++i) {
        const std::wstring path = argv[i];
        const std::optional<pellarin::Bytes> bytes =
            pellarin::files::readSmallFile(path, setup::doctor::largestCheckedManifest);
        const std::string verdict =
            bytes ? describe(setup::doctor::checkManifest(std::string(bytes->begin(), bytes->end()),
                                                          hostNameOf(path), origins))
                  : "unreadable";
        std::printf("%s %s\n", pellarin::toUtf8(hostNameOf(path)).c_str(), verdict.c_str());
    }
    return 0;
}
