// Standard-error capture for the Windows tests of the host.
#pragma once

#include "lib/system/UniqueResource.h"
#include "tests/lib/files/TempFolder.h"

#include <string>

namespace pellarin::testing {

// Points the process's standard error at a file while it lives, so tests can read what the host
// logged.
class CapturedStandardError {
public:
    CapturedStandardError();
    ~CapturedStandardError();
    CapturedStandardError(const CapturedStandardError&) = delete;
    CapturedStandardError& operator=(const CapturedStandardError&) = delete;

    // Everything written so far; the capture goes on.
    std::string text() const;

private:
    files::TempFolder folder_;
    files::UniqueHandle file_;
    void* previous_;
};

} // namespace pellarin::testing
