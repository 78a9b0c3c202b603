// The language rule: Korean when the Windows display language is Korean, English otherwise,
// decided afresh for every text so that a failure deep in an action follows the same rule.
#pragma once

#include "setup/ui/Texts.h"

namespace setup {

// True when the primary language (low 10 bits) of a LANGID is LANG_KOREAN.
bool isKoreanLanguageId(unsigned short languageId);

const wchar_t* localized(const wchar_t* english, const wchar_t* korean);
const wchar_t* localized(const LocalizedText& text);

// Returns when the condition holds, else throws Failure with the localized text.
void require(bool condition, const wchar_t* english, const wchar_t* korean);
void require(bool condition, const LocalizedText& text);

} // namespace setup
