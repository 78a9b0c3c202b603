// Real folders and standard-error capture for the Windows tests of the host.
#pragma once

#include <string>

namespace pellarin::testing {

// A fresh, empty folder under the user's temporary folder, removed again by the destructor.
class TemporaryFolder {
public:
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::wstring& path() const { return path_; }

private:
    std::wstring path_;
};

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
    TemporaryFolder folder_;
    void* file_;
    void* previous_;
};

} // namespace pellarin::testing
