// The running program's version block, which must carry this build's version: a setup file of
// another release is not this one.
#pragma once

#include "lib/Bytes.h"

namespace setup {

// The running module's VS_VERSIONINFO resource; empty when it has none.
pellarin::ByteView ownVersionBlock();

// True when the block's fixed file and product versions are both this build's (major, minor,
// patch and 0).
bool isBuildVersion(pellarin::ByteView block);

} // namespace setup
