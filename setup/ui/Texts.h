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

// The doctor (--diagnose): its window, its summary and one thing to do for each problem it finds.
namespace doctor {

inline constexpr LocalizedText copyReport{L"Copy report", L"보고서 복사"};
inline constexpr LocalizedText close{L"Close", L"닫기"};
inline constexpr LocalizedText healthy{L"Every installed browser can start the helper.",
                                       L"설치된 모든 브라우저에서 도우미를 시작할 수 있습니다."};
inline constexpr LocalizedText unhealthy{
    L"Some browsers cannot start the helper. What to do is listed under each problem.",
    L"일부 브라우저에서 도우미를 시작할 수 없습니다. 문제마다 해결 방법이 적혀 있습니다."};
inline constexpr LocalizedText blocked{
    L"A policy of your organization blocks this helper in this browser. Ask your administrator "
    L"to add the helper's name to NativeMessagingAllowlist.",
    L"조직 정책이 이 브라우저에서 도우미를 차단합니다. 관리자에게 도우미 이름을 "
    L"NativeMessagingAllowlist에 추가해 달라고 요청하세요."};
inline constexpr LocalizedText userLevelHostsIgnored{
    L"A policy of your organization makes this browser ignore helpers installed for one user. "
    L"Ask your administrator to allow NativeMessagingUserLevelHosts.",
    L"조직 정책 때문에 이 브라우저는 사용자별로 설치한 도우미를 무시합니다. 관리자에게 "
    L"NativeMessagingUserLevelHosts를 허용해 달라고 요청하세요."};
inline constexpr LocalizedText notRegistered{
    L"The helper is not registered for this browser. Run Install / Repair.",
    L"이 브라우저에 도우미가 등록되어 있지 않습니다. 설치 / 복구를 실행하세요."};
inline constexpr LocalizedText shadowed{
    L"Another registration of the same helper name is read before ours. Remove the key named "
    L"above, then run Install / Repair.",
    L"같은 도우미 이름의 다른 등록 정보가 먼저 읽힙니다. 위에 적힌 키를 삭제한 뒤 설치 / "
    L"복구를 실행하세요."};
inline constexpr LocalizedText notOurInstallation{
    L"The registration belongs to a different installation. Remove it with its original setup, "
    L"then run Install / Repair.",
    L"등록 정보가 다른 설치에 속해 있습니다. 기존 설치 프로그램으로 제거한 뒤 설치 / 복구를 "
    L"실행하세요."};
inline constexpr LocalizedText manifestPathRelative{
    L"The registration does not name its manifest by a full path. Run Install / Repair.",
    L"등록 정보에 매니페스트의 전체 경로가 없습니다. 설치 / 복구를 실행하세요."};
inline constexpr LocalizedText manifestMissing{
    L"The manifest file that the registration names is missing. Run Install / Repair.",
    L"등록 정보가 가리키는 매니페스트 파일이 없습니다. 설치 / 복구를 실행하세요."};
inline constexpr LocalizedText manifestInvalid{
    L"The manifest file is not valid JSON. Run Install / Repair.",
    L"매니페스트 파일이 올바른 JSON이 아닙니다. 설치 / 복구를 실행하세요."};
inline constexpr LocalizedText manifestNameWrong{
    L"The manifest names a different helper. Run Install / Repair.",
    L"매니페스트에 다른 도우미 이름이 적혀 있습니다. 설치 / 복구를 실행하세요."};
inline constexpr LocalizedText manifestTypeWrong{
    L"The manifest's type is not \"stdio\". Run Install / Repair.",
    L"매니페스트의 type이 \"stdio\"가 아닙니다. 설치 / 복구를 실행하세요."};
inline constexpr LocalizedText originMissing{
    L"The manifest does not allow the Pellarin DAW Bridge extension. Run Install / Repair with the "
    L"current setup.",
    L"매니페스트가 Pellarin DAW Bridge 확장 프로그램을 허용하지 않습니다. 현재 버전의 설치 "
    L"파일에서 설치 / 복구를 실행하세요."};
inline constexpr LocalizedText hostPathMissing{
    L"The manifest does not name the helper program. Run Install / Repair.",
    L"매니페스트에 도우미 프로그램이 적혀 있지 않습니다. 설치 / 복구를 실행하세요."};
inline constexpr LocalizedText descriptionMissing{
    L"The manifest has no description, so the browser refuses it. Run Install / Repair.",
    L"매니페스트에 설명(description)이 없어 브라우저가 거부합니다. 설치 / 복구를 실행하세요."};
inline constexpr LocalizedText originInvalid{
    L"An entry of the manifest's allowed_origins is not a valid extension origin, so the browser "
    L"refuses the whole manifest. Run Install / Repair.",
    L"매니페스트의 allowed_origins 항목 중 올바른 확장 프로그램 출처가 아닌 것이 있어 "
    L"브라우저가 매니페스트 전체를 거부합니다. 설치 / 복구를 실행하세요."};
inline constexpr LocalizedText manifestTooLarge{
    L"The manifest file is too large to check. Run Install / Repair.",
    L"매니페스트 파일이 너무 커서 확인할 수 없습니다. 설치 / 복구를 실행하세요."};
inline constexpr LocalizedText hostMissing{
    L"The helper program is missing. If security software removed it, allow it there, then run "
    L"Install / Repair.",
    L"도우미 프로그램이 없습니다. 보안 프로그램이 삭제했다면 허용한 뒤 설치 / 복구를 "
    L"실행하세요."};
inline constexpr LocalizedText hostNotOurs{
    L"The manifest names a program other than the Pellarin helper. Run Install / Repair.",
    L"매니페스트가 Pellarin 도우미가 아닌 다른 프로그램을 가리킵니다. 설치 / 복구를 "
    L"실행하세요."};
inline constexpr LocalizedText registrationExpandable{
    L"The browser reads this registration, but it is stored as an expandable string, so Setup "
    L"does not count it as its own and Test helper connection fails. Run Install / Repair.",
    L"브라우저는 이 등록 정보를 읽지만 확장 가능한 문자열로 저장되어 있어 설치 프로그램은 "
    L"자신의 등록 정보로 보지 않으며 도우미 연결 테스트가 실패합니다. 설치 / 복구를 실행하세요."};
inline constexpr LocalizedText hostNotInstalledBuild{
    L"The helper program is not the one this installation put there, so it was not started. Run "
    L"Install / Repair.",
    L"도우미 프로그램이 이 설치에서 넣은 파일이 아니어서 실행하지 않았습니다. 설치 / 복구를 "
    L"실행하세요."};
inline constexpr LocalizedText signatureNotTrusted{
    L"Windows could not verify the helper's digital signature. Download Setup again and run "
    L"Install / Repair.",
    L"Windows에서 도우미의 디지털 서명을 확인하지 못했습니다. 설치 파일을 다시 다운로드하여 "
    L"설치 / 복구를 실행하세요."};
inline constexpr LocalizedText helperNoAnswer{
    L"The helper did not answer. If security software blocks programs in AppData, allow the "
    L"helper there, then run Test helper connection.",
    L"도우미가 응답하지 않았습니다. 보안 프로그램이 AppData의 프로그램을 차단한다면 도우미를 "
    L"허용한 뒤 도우미 연결 테스트를 실행하세요."};
inline constexpr LocalizedText cacheNotDirectory{
    L"The clip cache is not a normal folder. Move it aside, then run Test helper connection.",
    L"클립 캐시가 일반 폴더가 아닙니다. 다른 곳으로 옮긴 뒤 도우미 연결 테스트를 실행하세요."};
inline constexpr LocalizedText cacheNotOwned{
    L"The clip cache folder belongs to another user. Move it aside (your clips stay in it), then "
    L"run Test helper connection.",
    L"클립 캐시 폴더의 소유자가 다른 사용자입니다. 폴더를 다른 곳으로 옮긴 뒤(클립은 그대로 "
    L"남습니다) 도우미 연결 테스트를 실행하세요."};
inline constexpr LocalizedText cacheNotWritable{
    L"You cannot write to the clip cache folder. Give your account full control of it, then run "
    L"Test helper connection.",
    L"클립 캐시 폴더에 쓸 수 없습니다. 이 계정에 모든 권한을 준 뒤 도우미 연결 테스트를 "
    L"실행하세요."};

} // namespace doctor

} // namespace texts
} // namespace setup
