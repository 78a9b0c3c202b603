// Resource numbers that Setup.rc.in and the C++ code share; macros, so the resource compiler
// reads them too.
#pragma once

#define SETUP_HOST_PAYLOAD_RESOURCE 101
#define SETUP_ICON_RESOURCE 201
