// The general category of a code point, numbered as ICU's UCharCategory (the numbers the file
// naming rules are written against).
#pragma once

#include <cstdint>

namespace pellarin::unicode {

enum class CharCategory : std::uint8_t {
    unassigned = 0,
    uppercaseLetter = 1,
    lowercaseLetter = 2,
    titlecaseLetter = 3,
    modifierLetter = 4,
    otherLetter = 5,
    nonSpacingMark = 6,
    enclosingMark = 7,
    combiningSpacingMark = 8,
    decimalDigitNumber = 9,
    letterNumber = 10,
    otherNumber = 11,
    spaceSeparator = 12,
    lineSeparator = 13,
    paragraphSeparator = 14,
    controlChar = 15,
    formatChar = 16,
    privateUseChar = 17,
    surrogate = 18,
    dashPunctuation = 19,
    startPunctuation = 20,
    endPunctuation = 21,
    connectorPunctuation = 22,
    otherPunctuation = 23,
    mathSymbol = 24,
    currencySymbol = 25,
    modifierSymbol = 26,
    otherSymbol = 27,
    initialPunctuation = 28,
    finalPunctuation = 29,
};

// Like ICU's u_charType: values above U+10FFFF are unassigned.
CharCategory charType(char32_t c);

} // namespace pellarin::unicode
