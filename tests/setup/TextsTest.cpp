// The texts users read, byte for byte in both languages, and the rule that picks the language.
// The same binary runs twice: once with an English and once with a Korean Windows UI language
// (PELLARIN_EXPECT_KOREAN=1 says which one this run has).
#include "lib/system/WideText.h"
#include "lib/system/WindowsCompat.h"
#include "setup/ui/Failure.h"
#include "setup/ui/Localization.h"
#include "setup/ui/TaskDialog.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace setup {
namespace {

struct Expected {
    const char* name;
    LocalizedText text;
    const char* english; // UTF-8
    const char* korean;
};

const std::vector<Expected>& expectedTexts() {
    static const std::vector<Expected> table = {
        {"caption", texts::caption, "Pellarin Bridge", "Pellarin Bridge"},
        {"mainInstruction", texts::mainInstruction, "Set up MIDI drag in Chrome",
         "Chrome에서 MIDI 드래그 설정"},
        {"dialogContent", texts::dialogContent,
         "You also need the Pellarin DAW Bridge extension. Setup does not install it.",
         "Chrome 확장 프로그램 ‘DAW 연동이 쉬워지는 Pellarin’가 별도로 필요합니다."},
        {"installLink", texts::installLink,
         "Install / Repair\nConnect Google Chrome for this Windows user.",
         "설치 / 복구\n현재 Windows 사용자 계정에서 Google Chrome과 연결합니다."},
        {"testLink", texts::testLink,
         "Test helper connection\nCheck the files, registration and helper response.",
         "도우미 연결 테스트\n설치 파일과 등록 상태, 도우미 응답을 확인합니다."},
        {"uninstallLink", texts::uninstallLink,
         "Uninstall\nKeep the extension, cached MIDI files and DAW projects.",
         "제거\n확장 프로그램, MIDI 캐시와 DAW 프로젝트는 유지합니다."},
        {"confirmUninstall", texts::confirmUninstall,
         "Remove the bridge for this user? Your MIDI files and Chrome extension will stay.",
         "현재 사용자의 브리지를 제거할까요? MIDI 파일과 Chrome 확장 프로그램은 남습니다."},
        {"confirmReplaceLegacy", texts::confirmReplaceLegacy,
         "Switch Chrome from the developer installation to this build? Uninstall restores the "
         "previous registration.",
         "개발용 설치 대신 이 버전을 Chrome에 연결할까요? 제거하면 기존 등록 정보가 복원됩니다."},
        {"tested", texts::tested,
         "The helper answered. Choose Test connection in the Chrome extension to check Chrome too.",
         "도우미가 응답했습니다. Chrome 확장 프로그램에서도 연결 테스트를 눌러 확인하세요."},
        {"uninstalled", texts::uninstalled, "Uninstalled. Your MIDI files are unchanged.",
         "제거했습니다. MIDI 파일은 그대로 남아 있습니다."},
        {"dialogFailed", texts::dialogFailed, "Cannot open Setup.", "설치 화면을 열 수 없습니다."},
        {"notX64", texts::notX64, "This version requires an x64 Windows PC.",
         "이 버전에는 x64 Windows PC가 필요합니다."},
        {"generalFailure", texts::generalFailure,
         "Setup could not finish. Close Chrome and run the downloaded setup again.",
         "작업을 마치지 못했습니다. Chrome을 닫고 다운로드한 설치 파일을 다시 실행하세요."},
        {"updateFailure", texts::updateFailure,
         "Could not update the bridge files or registration. Close Chrome and try again.",
         "브리지 파일이나 등록 정보를 변경하지 못했습니다. Chrome을 닫고 다시 시도하세요."},
        {"foreignInstallation", texts::foreignInstallation,
         "A different installation uses this location or registration. Remove it with its original "
         "setup first.",
         "다른 설치가 이 위치나 등록 정보를 사용하고 있습니다. 먼저 기존 설치 프로그램으로 "
         "제거하세요."},
        {"repairNeeded", texts::repairNeeded,
         "Run Install / Repair with the current setup, then try again.",
         "현재 버전의 설치 파일에서 설치 / 복구를 실행한 뒤 다시 시도하세요."},
        {"fileInUse", texts::fileInUse, "Close any Pellarin tabs and retry Uninstall.",
         "Pellarin 탭을 모두 닫고 다시 제거하세요."},
        {"signatureNotTrusted", texts::signatureNotTrusted,
         "Windows could not verify the digital signature. Download Setup again.",
         "Windows에서 디지털 서명을 확인하지 못했습니다. 설치 파일을 다시 다운로드하세요."},
        {"helperFailed", texts::helperFailed,
         "The helper did not pass its connection test. Close Chrome and try again.",
         "도우미 연결 테스트에 실패했습니다. Chrome을 닫고 다시 시도하세요."},
        {"installed", texts::installed,
         "Installed. In Chrome, allow access to file URLs for the extension and select Test "
         "connection. Reload pellarin.brenholt.tech.",
         "설치했습니다. Chrome 확장 프로그램에서 파일 URL에 대한 액세스를 허용하고 연결 "
         "테스트를 누르세요. pellarin.brenholt.tech을 새로고침하세요."},
    };
    return table;
}

bool expectKorean() {
    const char* flag = std::getenv("PELLARIN_EXPECT_KOREAN");
    return flag != nullptr && std::string(flag) == "1";
}

TEST(Texts, EveryTextIsExactInBothLanguages) {
    for (const Expected& expected : expectedTexts()) {
        SCOPED_TRACE(expected.name);
        EXPECT_EQ(pellarin::toUtf8(expected.text.english), expected.english);
        EXPECT_EQ(pellarin::toUtf8(expected.text.korean), expected.korean);
    }
}

TEST(Texts, PrimaryLanguageDecides) {
    const struct {
        unsigned short languageId;
        bool korean;
    } cases[] = {{0x0412, true},  {0x0012, true},  {0x0812, true},  {0xfc12, true},
                 {0x0409, false}, {0x0411, false}, {0x0413, false}, {0x0000, false}};
    for (const auto& c : cases) {
        EXPECT_EQ(isKoreanLanguageId(c.languageId), c.korean) << std::hex << c.languageId;
    }
}

// Run with LANG=ko_KR.UTF-8 (and a generated locale) this shows the Korean side end to end.
TEST(Texts, FollowTheUserInterfaceLanguage) {
    ASSERT_EQ(isKoreanLanguageId(GetUserDefaultUILanguage()), expectKorean());
    for (const Expected& expected : expectedTexts()) {
        SCOPED_TRACE(expected.name);
        const char* wanted = expectKorean() ? expected.korean : expected.english;
        EXPECT_EQ(pellarin::toUtf8(localized(expected.text)), wanted);
        try {
            require(false, expected.text);
            ADD_FAILURE() << "require returned on a false condition";
        } catch (const Failure& failure) {
            EXPECT_EQ(pellarin::toUtf8(failure.message()), wanted);
        }
    }
    EXPECT_NO_THROW(require(true, texts::updateFailure));
}

TEST(Texts, TaskDialogUsesTheLanguageToo) {
    const std::array<TASKDIALOG_BUTTON, 3> buttons = taskDialogButtons();
    const TASKDIALOGCONFIG config = taskDialogConfig(nullptr, buttons);
    EXPECT_EQ(std::wstring(config.pszWindowTitle), L"Pellarin Bridge");
    EXPECT_EQ(std::wstring(config.pszMainInstruction), localized(texts::mainInstruction));
    EXPECT_EQ(std::wstring(config.pszContent), localized(texts::dialogContent));
    EXPECT_EQ(std::wstring(buttons[0].pszButtonText),
              expectKorean() ? texts::installLink.korean : texts::installLink.english);
}

} // namespace
} // namespace setup
