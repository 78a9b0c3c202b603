#include "setup/ui/Localization.h"

#include "lib/system/WindowsCompat.h"
#include "setup/ui/Failure.h"

namespace setup {

bool isKoreanLanguageId(unsigned short languageId) {
    return (languageId & 0x3ffu) == LANG_KOREAN;
}

const wchar_t* localized(const wchar_t* english, const wchar_t* korean) {
    return isKoreanLanguageId(GetUserDefaultUILanguage()) ? korean : english;
}

const wchar_t* localized(const LocalizedText& text) {
    return localized(text.english, text.korean);
}

void require(bool condition, const wchar_t* english, const wchar_t* korean) {
    if (!condition) {
        throw Failure(localized(english, korean));
    }
}

void require(bool condition, const LocalizedText& text) {
    require(condition, text.english, text.korean);
}

} // namespace setup
