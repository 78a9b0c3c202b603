// What a browser makes of one native messaging manifest file, checked member by member as
// native_messaging_host_manifest.cc and native_process_launcher.cc check it.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace setup::doctor {

struct ManifestFindings {
    bool validJson = false; // Chromium's reader takes the file and it holds an object
    bool nameMatches = false;
    bool descriptionPresent = false; // a string that is not empty
    bool typeStdio = false;
    std::optional<std::wstring> hostPath; // "path", when it is a string that is not empty
    bool hostPathAbsolute = false;
    bool originsValid = false; // a list of valid extension patterns, none of them a wildcard
    std::vector<std::string> missingOrigins; // ours that allowed_origins does not match

    // Everything the browser requires of the file itself; the host file is looked at after.
    bool acceptedByBrowser() const {
        return validJson && nameMatches && descriptionPresent && typeStdio && hostPath &&
               originsValid && missingOrigins.empty();
    }
};

// Windows' idea of an absolute path (base::FilePath::IsAbsolute): a drive letter, a colon and a
// separator, or two separators (a UNC or \\?\ path).
bool isAbsolutePath(const std::wstring& path);

// A manifest's relative "path" is taken from the manifest's folder, as the launcher does on
// Windows; an absolute one stays as it is.
std::wstring resolveHostPath(const std::wstring& manifestPath, const std::wstring& hostPath);

ManifestFindings checkManifest(const std::string& bytes, const std::wstring& hostName,
                               const std::vector<std::string>& origins);

} // namespace setup::doctor
