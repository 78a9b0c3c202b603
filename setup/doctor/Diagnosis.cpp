#include "setup/doctor/Diagnosis.h"

#include <algorithm>
#include <map>

namespace setup::doctor {
namespace {

struct ProblemName {
    Problem problem;
    std::string_view code;
};

constexpr ProblemName problemNames[] = {
    {Problem::Blocked, "blocked-by-policy"},
    {Problem::UserLevelHostsIgnored, "user-level-hosts-ignored"},
    {Problem::NotRegistered, "not-registered"},
    {Problem::Shadowed, "shadowed"},
    {Problem::NotOurInstallation, "not-our-installation"},
    {Problem::ManifestPathRelative, "manifest-path-relative"},
    {Problem::ManifestMissing, "manifest-missing"},
    {Problem::ManifestTooLarge, "manifest-too-large"},
    {Problem::ManifestInvalid, "manifest-invalid"},
    {Problem::ManifestNameWrong, "manifest-name-wrong"},
    {Problem::DescriptionMissing, "manifest-description-missing"},
    {Problem::ManifestTypeWrong, "manifest-type-wrong"},
    {Problem::HostPathMissing, "host-path-missing"},
    {Problem::OriginInvalid, "origin-invalid"},
    {Problem::OriginMissing, "origin-missing"},
    {Problem::HostMissing, "host-missing"},
    {Problem::RegistrationExpandable, "registration-expandable"},
    {Problem::HostNotOurs, "host-not-ours"},
    {Problem::SignatureNotTrusted, "signature-not-trusted"},
    {Problem::HostNotInstalledBuild, "host-not-installed-build"},
    {Problem::HelperNoAnswer, "helper-no-answer"},
    {Problem::CacheNotDirectory, "cache-not-a-folder"},
    {Problem::CacheNotOwned, "cache-not-owned"},
    {Problem::CacheNotWritable, "cache-not-writable"},
};

std::wstring folderOf(const std::wstring& path) {
    const std::size_t separator = path.find_last_of(L"\\/");
    return separator == std::wstring::npos ? std::wstring() : path.substr(0, separator);
}

// The browser's problems with a manifest it could read, in the order its loader checks them.
std::vector<Problem> manifestProblems(const ManifestFindings& manifest) {
    if (!manifest.validJson) {
        return {Problem::ManifestInvalid};
    }
    std::vector<Problem> problems;
    const std::pair<bool, Problem> checks[] = {
        {manifest.nameMatches, Problem::ManifestNameWrong},
        {manifest.descriptionPresent, Problem::DescriptionMissing},
        {manifest.typeStdio, Problem::ManifestTypeWrong},
        {manifest.hostPath.has_value(), Problem::HostPathMissing},
        {manifest.originsValid, Problem::OriginInvalid},
        {!manifest.originsValid || manifest.missingOrigins.empty(), Problem::OriginMissing},
    };
    for (const auto& [holds, problem] : checks) {
        if (!holds) {
            problems.push_back(problem);
        }
    }
    return problems;
}

class BrowserDiagnosis {
public:
    BrowserDiagnosis(Machine& machine, const Subject& subject,
                     const std::optional<std::wstring>& ourManifest,
                     std::map<std::wstring, HostCheck>& hostChecks)
        : machine_(machine), subject_(subject), ourManifest_(ourManifest), hostChecks_(hostChecks) {
    }

    BrowserReport run(const KnownBrowser& browser, std::optional<std::wstring> detectedBy) {
        report_ = BrowserReport{};
        report_.browser = &browser;
        report_.detectedBy = std::move(detectedBy);
        report_.policy = decidePolicy(machine_.policies(Hive::LocalMachine, browser.policyKey),
                                      machine_.policies(Hive::CurrentUser, browser.policyKey),
                                      subject_.hostName);
        if (report_.policy.blocked()) {
            report_.problems.push_back(Problem::Blocked);
        }
        if (!findFirstKey(browser)) {
            report_.problems.push_back(!report_.policy.userLevelHosts && ourManifest_
                                           ? Problem::UserLevelHostsIgnored
                                           : Problem::NotRegistered);
            return report_;
        }
        judgeOwnership();
        checkManifestFile();
        if (report_.ownership == Ownership::NotOurs && report_.problems.empty()) {
            report_.problems.push_back(Problem::NotOurInstallation);
        }
        return report_;
    }

private:
    // The first key whose default value the browser can read as a string ends the search, even
    // when that string is empty or relative.
    bool findFirstKey(const KnownBrowser& browser) {
        const EnvironmentExpander expand = [this](const std::wstring& text) {
            return machine_.expandEnvironment(text);
        };
        for (const RegistryKey& key :
             lookupOrder(browser, subject_.hostName, report_.policy.userLevelHosts)) {
            const std::optional<RegistryValue> value = machine_.registryDefault(key);
            std::optional<std::wstring> text = value ? browserString(*value, expand) : std::nullopt;
            if (text) {
                report_.key = key;
                report_.manifestPath = std::move(*text);
                expandable_ = value->type == RegistryType::ExpandString;
                return true;
            }
        }
        return false;
    }

    bool namesOurManifest() {
        if (!isAbsolutePath(report_.manifestPath)) {
            return false;
        }
        return ourManifest_ ? machine_.isSameFile(report_.manifestPath, *ourManifest_)
                            : machine_.isOwnedManifest(report_.manifestPath);
    }

    void judgeOwnership() {
        if (namesOurManifest()) {
            report_.ownership = Ownership::Ours;
            if (expandable_) {
                report_.integrity.push_back(Problem::RegistrationExpandable);
            }
        } else if (ourManifest_) {
            // With user-level hosts ignored our key is never read: that, not the other key, is
            // what keeps our host from starting.
            const bool ignored = !report_.policy.userLevelHosts;
            report_.ownership = ignored ? Ownership::NotOurs : Ownership::ShadowsOurs;
            report_.problems.push_back(ignored ? Problem::UserLevelHostsIgnored
                                               : Problem::Shadowed);
        } else {
            report_.ownership = Ownership::NotOurs;
        }
    }

    void checkManifestFile() {
        report_.manifestAbsolute = isAbsolutePath(report_.manifestPath);
        if (!report_.manifestAbsolute) {
            report_.problems.push_back(Problem::ManifestPathRelative);
            return;
        }
        const ManifestFile file = machine_.readManifest(report_.manifestPath);
        report_.manifestPresent = file.state != ManifestFile::State::Missing;
        if (file.state != ManifestFile::State::Read) {
            report_.problems.push_back(report_.manifestPresent ? Problem::ManifestTooLarge
                                                               : Problem::ManifestMissing);
            return;
        }
        report_.manifest = checkManifest(file.bytes, subject_.hostName, subject_.origins);
        const std::vector<Problem> problems = manifestProblems(*report_.manifest);
        report_.problems.insert(report_.problems.end(), problems.begin(), problems.end());
        if (report_.manifest->acceptedByBrowser()) {
            checkHostFile(*report_.manifest->hostPath);
        }
    }

    void checkHostFile(const std::wstring& hostPath) {
        report_.hostPath = resolveHostPath(report_.manifestPath, hostPath);
        report_.hostPresent = machine_.isPlainFile(report_.hostPath);
        if (!report_.hostPresent) {
            report_.problems.push_back(Problem::HostMissing);
            return;
        }
        if (report_.ownership != Ownership::Ours) {
            return; // another program's helper is never started
        }
        const std::wstring buildFolder = folderOf(report_.manifestPath);
        if (!machine_.isSameFile(report_.hostPath, buildFolder + L"\\" + subject_.hostFileName)) {
            report_.integrity.push_back(Problem::HostNotOurs);
            return;
        }
        // One check per host file, however many browsers lead to it.
        auto known = hostChecks_.find(report_.hostPath);
        if (known == hostChecks_.end()) {
            known =
                hostChecks_
                    .emplace(report_.hostPath, machine_.checkHost(report_.hostPath, buildFolder))
                    .first;
        }
        report_.host = known->second;
        if (!report_.host->signatureTrusted) {
            report_.integrity.push_back(Problem::SignatureNotTrusted);
        } else if (!report_.host->installedBuild) {
            report_.integrity.push_back(Problem::HostNotInstalledBuild);
        } else if (!report_.host->answered) {
            report_.integrity.push_back(Problem::HelperNoAnswer);
        }
    }

    Machine& machine_;
    const Subject& subject_;
    const std::optional<std::wstring>& ourManifest_;
    std::map<std::wstring, HostCheck>& hostChecks_;
    BrowserReport report_;
    bool expandable_ = false;
};

CacheReport diagnoseCache(CacheFacts facts) {
    CacheReport report{std::move(facts), {}};
    const CacheFacts& cache = report.facts;
    if (!cache.exists) {
        return report; // the host makes it on its first start
    }
    if (!cache.realDirectory) {
        report.problems.push_back(Problem::CacheNotDirectory);
    } else if (!cache.ownedByUser) {
        report.problems.push_back(Problem::CacheNotOwned);
    } else if (!cache.writable) {
        report.problems.push_back(Problem::CacheNotWritable);
    }
    return report;
}

} // namespace

std::string_view problemCode(Problem problem) {
    for (const ProblemName& name : problemNames) {
        if (name.problem == problem) {
            return name.code;
        }
    }
    return "unknown";
}

std::string_view ownershipName(Ownership ownership) {
    switch (ownership) {
    case Ownership::None:
        return "none";
    case Ownership::Ours:
        return "ours";
    case Ownership::ShadowsOurs:
        return "shadows-ours";
    case Ownership::NotOurs:
        break;
    }
    return "not-ours";
}

bool Report::healthy() const {
    return cache.problems.empty() &&
           std::all_of(browsers.begin(), browsers.end(), [](const BrowserReport& browser) {
               return browser.wouldStart() && browser.integrity.empty();
           });
}

Report diagnose(Machine& machine, const Subject& subject) {
    Report report;
    report.subject = subject;
    // Setup's own reading of its key: a REG_SZ only (Test and Install call anything else
    // foreign), naming one of this flavour's build folders.
    if (std::optional<RegistryValue> registered = machine.registryDefault(subject.ourKey);
        registered && registered->type == RegistryType::String &&
        isAbsolutePath(registered->text) && machine.isOwnedManifest(registered->text)) {
        report.ourManifest = std::move(registered->text);
    }
    // The cache is looked at before any host start, so the report shows it as it was found.
    CacheFacts cache = machine.cache();
    std::map<std::wstring, HostCheck> hostChecks;
    BrowserDiagnosis diagnosis(machine, report.subject, report.ourManifest, hostChecks);
    for (const KnownBrowser& browser : knownBrowsers()) {
        std::optional<std::wstring> detectedBy = machine.detect(browser);
        if (detectedBy || browser.alwaysCounted) {
            report.browsers.push_back(diagnosis.run(browser, std::move(detectedBy)));
        }
    }
    report.cache = diagnoseCache(std::move(cache));
    return report;
}

} // namespace setup::doctor
