#include "setup/doctor/ManifestCheck.h"

#include "lib/json/JsonValue.h"
#include "lib/system/WideText.h"
#include "setup/doctor/ChromiumJson.h"
#include "setup/doctor/OriginPattern.h"

#include <algorithm>

namespace setup::doctor {
namespace {

using pellarin::JsonKind;
using pellarin::JsonValue;

bool isSeparator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

const std::string* findString(const JsonValue& manifest, std::string_view key) {
    const JsonValue* value = manifest.find(key);
    return value != nullptr && value->kind == JsonKind::String ? &value->text : nullptr;
}

// One entry that is not a string or not a valid pattern makes the browser refuse the manifest.
std::optional<std::vector<OriginPattern>> originPatterns(const JsonValue& manifest) {
    const JsonValue* list = manifest.find("allowed_origins");
    if (list == nullptr || list->kind != JsonKind::Array) {
        return std::nullopt;
    }
    std::vector<OriginPattern> patterns;
    for (const JsonValue& entry : list->elements) {
        std::optional<OriginPattern> pattern =
            entry.kind == JsonKind::String ? parseOriginPattern(entry.text) : std::nullopt;
        if (!pattern) {
            return std::nullopt;
        }
        patterns.push_back(std::move(*pattern));
    }
    return patterns;
}

} // namespace

bool isAbsolutePath(const std::wstring& path) {
    const bool drive =
        path.size() >= 3 &&
        ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z')) &&
        path[1] == L':' && isSeparator(path[2]);
    const bool unc = path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1]);
    return drive || unc;
}

std::wstring resolveHostPath(const std::wstring& manifestPath, const std::wstring& hostPath) {
    if (isAbsolutePath(hostPath)) {
        return hostPath;
    }
    const std::size_t separator = manifestPath.find_last_of(L"\\/");
    const std::wstring folder =
        separator == std::wstring::npos ? std::wstring() : manifestPath.substr(0, separator);
    return folder + L"\\" + hostPath;
}

ManifestFindings checkManifest(const std::string& bytes, const std::wstring& hostName,
                               const std::vector<std::string>& origins) {
    ManifestFindings findings;
    const std::optional<JsonValue> manifest = readChromiumJson(bytes, manifestJsonOptions);
    if (!manifest || manifest->kind != JsonKind::Object) {
        findings.missingOrigins = origins;
        return findings;
    }
    findings.validJson = true;
    const std::string* name = findString(*manifest, "name");
    findings.nameMatches = name != nullptr && *name == pellarin::toUtf8(hostName);
    const std::string* description = findString(*manifest, "description");
    findings.descriptionPresent = description != nullptr && !description->empty();
    const std::string* type = findString(*manifest, "type");
    findings.typeStdio = type != nullptr && *type == "stdio";
    if (const std::string* path = findString(*manifest, "path"); path && !path->empty()) {
        findings.hostPath = pellarin::toUtf16(*path);
        findings.hostPathAbsolute = isAbsolutePath(*findings.hostPath);
    }
    const std::optional<std::vector<OriginPattern>> patterns = originPatterns(*manifest);
    findings.originsValid = patterns.has_value();
    for (const std::string& origin : origins) {
        if (!patterns ||
            std::none_of(patterns->begin(), patterns->end(), [&](const OriginPattern& pattern) {
                return matchesOrigin(pattern, origin);
            })) {
            findings.missingOrigins.push_back(origin);
        }
    }
    return findings;
}

} // namespace setup::doctor
