// The setup's working core: one action on one flavour of the installation. Returns on success,
// throws Failure (or a file failure) when the action could not be completed.
#pragma once

#include "setup/ui/Action.h"

namespace setup {

void runAction(Action action, bool qa, bool replaceLegacy);

} // namespace setup
