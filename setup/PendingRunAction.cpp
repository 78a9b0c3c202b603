// Until the install transaction is in place every action performs the opening check that all
// actions share (the setup's own signature) and then reports that it could not finish.
#include "setup/Failure.h"
#include "setup/Localization.h"
#include "setup/OwnPath.h"
#include "setup/RunAction.h"
#include "setup/Signature.h"

namespace setup {

void runAction(Action, bool, bool) {
    verifySignature(ownPath());
    throw Failure(localized(texts::generalFailure));
}

} // namespace setup
