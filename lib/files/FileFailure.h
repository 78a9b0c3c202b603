// The one failure of the file layer: which step failed (a short lower-case word, also the
// exception's text) and the Windows error code behind it.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace pellarin::files {

class FileFailure : public std::runtime_error {
public:
    FileFailure(const std::string& word, std::uint32_t code)
        : std::runtime_error(word), code_(code) {}

    std::string word() const { return what(); }
    std::uint32_t code() const { return code_; }

private:
    std::uint32_t code_;
};

} // namespace pellarin::files
