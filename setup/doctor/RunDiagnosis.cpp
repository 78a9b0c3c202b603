#include "setup/doctor/RunDiagnosis.h"

#include "lib/files/FileFailure.h"
#include "lib/files/Files.h"
#include "lib/system/WindowsCompat.h"
#include "setup/doctor/ReportOutput.h"
#include "setup/doctor/WindowsMachine.h"
#include "setup/install/InstallLayout.h"
#include "setup/install/Manifest.h"
#include "setup/install/WriteIfDifferent.h"
#include "setup/ui/Localization.h"

#include <span>
#include <string_view>

namespace setup::doctor {

Subject subjectFor(bool qa) {
    const InstallLayout layout = makeInstallLayout(L"", qa);
    const std::span<const std::string_view> origins = allowedOrigins();
    return {layout.hostName,
            layout.hostFileName,
            {Hive::CurrentUser, View::Bits64, layout.hostKey},
            {origins.begin(), origins.end()}};
}

DiagnosisResult runDiagnosis(bool qa) {
    const std::wstring localAppData = localAppDataFolder();
    WindowsMachine machine(makeInstallLayout(localAppData, qa), localAppData);
    const Report report = diagnose(machine, subjectFor(qa));
    return {reportJson(report), reportText(report), report.healthy()};
}

// Written whole beside its place and renamed over it, so that whoever waits for the report never
// reads half of one.
void writeReportFile(const std::wstring& path, const std::string& bytes) {
    std::wstring full(32768, L'\0');
    const DWORD length =
        GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    require(length != 0 && length < full.size(), texts::generalFailure);
    full.resize(length);
    try {
        replaceThroughStage(full, pellarin::asBytes(bytes));
    } catch (const pellarin::files::FileFailure&) {
        require(false, texts::generalFailure);
    }
}

} // namespace setup::doctor
