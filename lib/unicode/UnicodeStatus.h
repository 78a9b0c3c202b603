// The outcome of a Unicode call, numbered like ICU's UErrorCode so that callers written against
// ICU's protocol (zero or below is success, above zero is failure) read the same.
#pragma once

namespace pellarin::unicode {

enum class UnicodeStatus : int {
    Ok = 0,
    IllegalArgument = 1,
    IndexOutOfBounds = 8,
    BufferOverflow = 15,
};

inline bool isSuccess(UnicodeStatus status) {
    return static_cast<int>(status) <= 0;
}
inline bool isFailure(UnicodeStatus status) {
    return static_cast<int>(status) > 0;
}

} // namespace pellarin::unicode
