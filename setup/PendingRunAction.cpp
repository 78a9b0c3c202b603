// Until the install transaction is in place every action performs the opening checks that exist
// (the setup's own signature; for Install and Test the embedded host against its digest) and then
// reports that it could not finish.
#include "setup/Failure.h"
#include "setup/HostPayload.h"
#include "setup/Localization.h"
#include "setup/OwnPath.h"
#include "setup/RunAction.h"
#include "setup/Signature.h"

namespace setup {

void runAction(Action action, bool, bool) {
    verifySignature(ownPath());
    if (action != Action::Uninstall) {
        hostPayload();
    }
    throw Failure(localized(texts::generalFailure));
}

} // namespace setup
