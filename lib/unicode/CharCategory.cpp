#include "lib/unicode/CharCategory.h"

#include "lib/unicode/UnicodeProperties.h"

namespace pellarin::unicode {

CharCategory charType(char32_t c) {
    return static_cast<CharCategory>(charProperties(c).category);
}

} // namespace pellarin::unicode
