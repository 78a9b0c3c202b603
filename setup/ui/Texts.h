// Every text the setup program shows, in English and Korean. Nothing else in the program spells
// out a user-visible sentence; code picks one of these and `localized` chooses the language.
#pragma once

#include "pellarin/BuildSettings.h"

namespace setup {

struct LocalizedText {
    const wchar_t* english;
    const wchar_t* korean;
};

namespace texts {

// The caption is the product name in both languages.
inline constexpr LocalizedText caption{L"Pellarin Bridge", L"Pellarin Bridge"};
inline constexpr LocalizedText mainInstruction{L"Set up MIDI drag in Chrome",
                                               L"Chrome에서 MIDI 드래그 설정"};
inline constexpr LocalizedText dialogContent{
    L"You also need the Pellarin DAW Bridge extension. Setup does not install it.",
    L"Chrome 확장 프로그램 ‘DAW 연동이 쉬워지는 Pellarin’가 별도로 필요합니다."};
inline constexpr LocalizedText installLink{
    L"Install / Repair\nConnect Google Chrome for this Windows user.",
    L"설치 / 복구\n현재 Windows 사용자 계정에서 Google Chrome과 연결합니다."};
inline constexpr LocalizedText testLink{
    L"Test helper connection\nCheck the files, registration and helper response.",
    L"도우미 연결 테스트\n설치 파일과 등록 상태, 도우미 응답을 확인합니다."};
inline constexpr LocalizedText uninstallLink{
    L"Uninstall\nKeep the extension, cached MIDI files and DAW projects.",
    L"제거\n확장 프로그램, MIDI 캐시와 DAW 프로젝트는 유지합니다."};
inline constexpr LocalizedText confirmUninstall{
    L"Remove the bridge for this user? Your MIDI files and Chrome extension will stay.",
    L"현재 사용자의 브리지를 제거할까요? MIDI 파일과 Chrome 확장 프로그램은 남습니다."};
inline constexpr LocalizedText confirmReplaceLegacy{
    L"Switch Chrome from the developer installation to this build? Uninstall restores the "
    L"previous registration.",
    L"개발용 설치 대신 이 버전을 Chrome에 연결할까요? 제거하면 기존 등록 정보가 복원됩니다."};
inline constexpr LocalizedText installed{
    L"Installed. In Chrome, allow access to file URLs for the extension and select Test "
    L"connection. Reload " PELLARIN_WEB_APP_HOST L".",
    L"설치했습니다. Chrome 확장 프로그램에서 파일 URL에 대한 액세스를 허용하고 연결 테스트를 "
    L"누르세요. " PELLARIN_WEB_APP_HOST L"을 새로고침하세요."};
inline constexpr LocalizedText tested{
    L"The helper answered. Choose Test connection in the Chrome extension to check Chrome too.",
    L"도우미가 응답했습니다. Chrome 확장 프로그램에서도 연결 테스트를 눌러 확인하세요."};
inline constexpr LocalizedText uninstalled{L"Uninstalled. Your MIDI files are unchanged.",
                                           L"제거했습니다. MIDI 파일은 그대로 남아 있습니다."};
inline constexpr LocalizedText dialogFailed{L"Cannot open Setup.", L"설치 화면을 열 수 없습니다."};
inline constexpr LocalizedText notX64{L"This version requires an x64 Windows PC.",
                                      L"이 버전에는 x64 Windows PC가 필요합니다."};
inline constexpr LocalizedText generalFailure{
    L"Setup could not finish. Close Chrome and run the downloaded setup again.",
    L"작업을 마치지 못했습니다. Chrome을 닫고 다운로드한 설치 파일을 다시 실행하세요."};
inline constexpr LocalizedText updateFailure{
    L"Could not update the bridge files or registration. Close Chrome and try again.",
    L"브리지 파일이나 등록 정보를 변경하지 못했습니다. Chrome을 닫고 다시 시도하세요."};
inline constexpr LocalizedText foreignInstallation{
    L"A different installation uses this location or registration. Remove it with its original "
    L"setup first.",
    L"다른 설치가 이 위치나 등록 정보를 사용하고 있습니다. 먼저 기존 설치 프로그램으로 "
    L"제거하세요."};
inline constexpr LocalizedText repairNeeded{
    L"Run Install / Repair with the current setup, then try again.",
    L"현재 버전의 설치 파일에서 설치 / 복구를 실행한 뒤 다시 시도하세요."};
inline constexpr LocalizedText fileInUse{L"Close any Pellarin tabs and retry Uninstall.",
                                         L"Pellarin 탭을 모두 닫고 다시 제거하세요."};
inline constexpr LocalizedText signatureNotTrusted{
    L"Windows could not verify the digital signature. Download Setup again.",
    L"Windows에서 디지털 서명을 확인하지 못했습니다. 설치 파일을 다시 다운로드하세요."};
inline constexpr LocalizedText helperFailed{
    L"The helper did not pass its connection test. Close Chrome and try again.",
    L"도우미 연결 테스트에 실패했습니다. Chrome을 닫고 다시 시도하세요."};

} // namespace texts
} // namespace setup
