#include "setup/doctor/ProblemTexts.h"

namespace setup::doctor {

const LocalizedText& whatToDo(Problem problem) {
    namespace t = texts::doctor;
    switch (problem) {
    case Problem::Blocked:
        return t::blocked;
    case Problem::UserLevelHostsIgnored:
        return t::userLevelHostsIgnored;
    case Problem::NotRegistered:
        return t::notRegistered;
    case Problem::Shadowed:
        return t::shadowed;
    case Problem::NotOurInstallation:
        return t::notOurInstallation;
    case Problem::ManifestPathRelative:
        return t::manifestPathRelative;
    case Problem::ManifestMissing:
        return t::manifestMissing;
    case Problem::ManifestInvalid:
        return t::manifestInvalid;
    case Problem::ManifestNameWrong:
        return t::manifestNameWrong;
    case Problem::ManifestTypeWrong:
        return t::manifestTypeWrong;
    case Problem::OriginMissing:
        return t::originMissing;
    case Problem::HostPathMissing:
        return t::hostPathMissing;
    case Problem::DescriptionMissing:
        return t::descriptionMissing;
    case Problem::OriginInvalid:
        return t::originInvalid;
    case Problem::ManifestTooLarge:
        return t::manifestTooLarge;
    case Problem::RegistrationExpandable:
        return t::registrationExpandable;
    case Problem::HostNotInstalledBuild:
        return t::hostNotInstalledBuild;
    case Problem::HostMissing:
        return t::hostMissing;
    case Problem::HostNotOurs:
        return t::hostNotOurs;
    case Problem::SignatureNotTrusted:
        return t::signatureNotTrusted;
    case Problem::HelperNoAnswer:
        return t::helperNoAnswer;
    case Problem::CacheNotDirectory:
        return t::cacheNotDirectory;
    case Problem::CacheNotOwned:
        return t::cacheNotOwned;
    case Problem::CacheNotWritable:
        break;
    }
    return t::cacheNotWritable;
}

} // namespace setup::doctor
