// The doctor's verdicts: for each browser what it would read and whether that starts our host,
// and the state of the clip cache, each problem with what to do about it.
#pragma once

#include "setup/doctor/Browsers.h"
#include "setup/doctor/Machine.h"
#include "setup/doctor/ManifestCheck.h"
#include "setup/doctor/Policy.h"

#include <optional>
#include <string>
#include <vector>

namespace setup::doctor {

enum class Problem {
    Blocked,
    UserLevelHostsIgnored,
    NotRegistered,
    Shadowed,
    NotOurInstallation,
    ManifestPathRelative,
    ManifestMissing,
    ManifestTooLarge,
    ManifestInvalid,
    ManifestNameWrong,
    DescriptionMissing,
    ManifestTypeWrong,
    HostPathMissing,
    OriginInvalid,
    OriginMissing,
    HostMissing,
    // The doctor's own checks, reported beside the browser's verdict and never changing it.
    RegistrationExpandable,
    HostNotOurs,
    SignatureNotTrusted,
    HostNotInstalledBuild,
    HelperNoAnswer,
    CacheNotDirectory,
    CacheNotOwned,
    CacheNotWritable,
};

// The stable word for the report ("not-registered").
std::string_view problemCode(Problem problem);

enum class Ownership {
    None,        // no key at all
    Ours,        // it names the manifest of this flavour's installation
    ShadowsOurs, // another registration is read before ours
    NotOurs,     // a registration, but not of this installation, and none of ours exists
};

std::string_view ownershipName(Ownership ownership);

struct Subject {
    std::wstring hostName;
    std::wstring hostFileName; // the leaf, without a separator
    RegistryKey ourKey;        // where Install registers: HKCU, Chrome's folder
    std::vector<std::string> origins;
};

struct BrowserReport {
    const KnownBrowser* browser = nullptr;
    std::optional<std::wstring> detectedBy;
    PolicyFindings policy;
    std::optional<RegistryKey> key; // the first key found
    std::wstring manifestPath;
    Ownership ownership = Ownership::None;
    bool manifestAbsolute = false;
    bool manifestPresent = false;
    std::optional<ManifestFindings> manifest;
    std::wstring hostPath; // "path", taken from the manifest's folder when relative
    bool hostPresent = false;
    std::optional<HostCheck> host;
    std::vector<Problem> problems;  // why the browser would not start the host
    std::vector<Problem> integrity; // the doctor's own findings about what it would start

    bool installed() const { return detectedBy.has_value(); }
    bool counted() const { return installed() || browser->alwaysCounted; }
    // The browser's verdict alone.
    bool wouldStart() const { return problems.empty(); }
};

struct CacheReport {
    CacheFacts facts;
    std::vector<Problem> problems;
};

struct Report {
    Subject subject;
    std::optional<std::wstring> ourManifest; // our registration, when it is ours
    std::vector<BrowserReport> browsers;
    CacheReport cache;

    // Every counted browser would start the host, the doctor's own checks of it pass, and the host
    // can keep its clips.
    bool healthy() const;
};

Report diagnose(Machine& machine, const Subject& subject);

} // namespace setup::doctor
