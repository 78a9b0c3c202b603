// The setup program's one exception: it carries a message already chosen in the user's language,
// so whoever catches it only has to show it.
#pragma once

#include <exception>

namespace setup {

class Failure : public std::exception {
public:
    // The text must be static (one of the table's texts); Failure never owns it.
    explicit Failure(const wchar_t* message) noexcept : message_(message) {}

    const wchar_t* message() const noexcept { return message_; }
    const char* what() const noexcept override { return "setup-failure"; }

private:
    const wchar_t* message_;
};

} // namespace setup
