#include "setup/doctor/ReportOutput.h"

#include "lib/json/JsonValue.h"
#include "lib/json/JsonWriter.h"
#include "lib/system/WideText.h"
#include "pellarin/BuildSettings.h"
#include "setup/doctor/ProblemTexts.h"
#include "setup/ui/Localization.h"

namespace setup::doctor {
namespace {

using pellarin::JsonValue;
using pellarin::toUtf16;
using pellarin::toUtf8;

JsonValue optionalText(const std::optional<std::wstring>& text) {
    return text ? JsonValue(toUtf8(*text)) : JsonValue();
}

JsonValue count(std::uint64_t value) {
    return JsonValue(static_cast<double>(value));
}

JsonValue problemsJson(const std::vector<Problem>& problems) {
    std::vector<JsonValue> list;
    for (const Problem problem : problems) {
        list.push_back(JsonValue::object({{"code", std::string(problemCode(problem))},
                                          {"whatToDo", toUtf8(localized(whatToDo(problem)))}}));
    }
    return JsonValue::array(std::move(list));
}

JsonValue keyJson(const RegistryKey& key) {
    return JsonValue::object(
        {{"key", toUtf8(keyText(key))}, {"view", std::string(viewName(key.view))}});
}

JsonValue manifestJson(const BrowserReport& browser) {
    JsonValue manifest = JsonValue::object({{"path", toUtf8(browser.manifestPath)},
                                            {"absolute", browser.manifestAbsolute},
                                            {"present", browser.manifestPresent}});
    if (browser.manifest) {
        const ManifestFindings& found = *browser.manifest;
        std::vector<JsonValue> missing(found.missingOrigins.begin(), found.missingOrigins.end());
        manifest.set("validJson", found.validJson);
        manifest.set("nameMatches", found.nameMatches);
        manifest.set("descriptionPresent", found.descriptionPresent);
        manifest.set("typeStdio", found.typeStdio);
        manifest.set("originsValid", found.originsValid);
        manifest.set("hostPath", optionalText(found.hostPath));
        manifest.set("hostPathAbsolute", found.hostPathAbsolute);
        manifest.set("missingOrigins", JsonValue::array(std::move(missing)));
    }
    return manifest;
}

JsonValue browserJson(const BrowserReport& browser) {
    JsonValue entry = JsonValue::object({
        {"id", std::string(browser.browser->id)},
        {"name", toUtf8(browser.browser->name)},
        {"installed", browser.installed()},
        {"detectedBy", optionalText(browser.detectedBy)},
        {"userLevelHosts", browser.policy.userLevelHosts},
        {"blocklisted", browser.policy.blocklisted},
        {"allowlisted", browser.policy.allowlisted},
        {"firstKey", browser.key ? keyJson(*browser.key) : JsonValue()},
        {"ownership", std::string(ownershipName(browser.ownership))},
        {"manifest", browser.key ? manifestJson(browser) : JsonValue()},
        {"wouldStart", browser.wouldStart()},
        {"problems", problemsJson(browser.problems)},
        {"integrity", problemsJson(browser.integrity)},
    });
    if (!browser.hostPath.empty()) {
        JsonValue host = JsonValue::object(
            {{"path", toUtf8(browser.hostPath)}, {"present", browser.hostPresent}});
        if (browser.host) {
            host.set("signatureTrusted", browser.host->signatureTrusted);
            host.set("installedBuild", browser.host->installedBuild);
            host.set("answeredHello", browser.host->answered);
        }
        entry.set("host", std::move(host));
    }
    return entry;
}

JsonValue cacheJson(const CacheReport& cache) {
    const CacheFacts& facts = cache.facts;
    return JsonValue::object({
        {"location", toUtf8(facts.root)},
        {"exists", facts.exists},
        {"realFolder", facts.realDirectory},
        {"ownedByUser", facts.ownedByUser},
        {"private", facts.privateAcl},
        {"writable", facts.writable},
        {"freeBytes", facts.freeBytes ? count(*facts.freeBytes) : JsonValue()},
        {"entries", count(facts.entries)},
        {"bytes", count(facts.bytes)},
        {"problems", problemsJson(cache.problems)},
    });
}

class TextWriter {
public:
    void line(const std::wstring& text = {}) { text_ += text + L"\r\n"; }
    void problems(const std::vector<Problem>& problems) {
        for (const Problem problem : problems) {
            line(L"  ! " + toUtf16(problemCode(problem)) + L": " + localized(whatToDo(problem)));
        }
    }
    std::wstring take() { return std::move(text_); }

private:
    std::wstring text_;
};

const wchar_t* yesNo(bool value) {
    return value ? L"yes" : L"no";
}

void writeManifestLines(TextWriter& out, const BrowserReport& browser) {
    out.line(L"  Manifest: " + browser.manifestPath + L" (" +
             toUtf16(ownershipName(browser.ownership)) + L")");
    if (!browser.manifestAbsolute) {
        out.line(L"    full path: no");
        return;
    }
    out.line(std::wstring(L"    present: ") + yesNo(browser.manifestPresent));
    if (!browser.manifest) {
        return;
    }
    const ManifestFindings& found = *browser.manifest;
    out.line(std::wstring(L"    valid JSON: ") + yesNo(found.validJson) + L", name: " +
             yesNo(found.nameMatches) + L", description: " + yesNo(found.descriptionPresent) +
             L", type stdio: " + yesNo(found.typeStdio) + L", valid origins: " +
             yesNo(found.originsValid) + L", our origins: " +
             yesNo(found.originsValid && found.missingOrigins.empty()));
    if (!browser.hostPath.empty()) {
        out.line(L"  Helper: " + browser.hostPath);
        std::wstring state = std::wstring(L"    present: ") + yesNo(browser.hostPresent);
        if (browser.host) {
            state += std::wstring(L", signature trusted: ") +
                     yesNo(browser.host->signatureTrusted) + L", installed build: " +
                     yesNo(browser.host->installedBuild) + L", answered HELLO: " +
                     yesNo(browser.host->answered);
        }
        out.line(state);
    }
}

void writeBrowser(TextWriter& out, const BrowserReport& browser) {
    out.line(L"[" + std::wstring(browser.browser->name) + L"] " +
             (browser.wouldStart() ? L"would start the helper" : L"cannot start the helper"));
    out.line(L"  Installed: " + (browser.detectedBy ? L"yes, " + *browser.detectedBy
                                                    : std::wstring(L"not found (checked always)")));
    out.line(std::wstring(L"  Policy: user-level hosts ") +
             (browser.policy.userLevelHosts ? L"allowed" : L"ignored") + L", blocklisted " +
             yesNo(browser.policy.blocklisted) + L", allowlisted " +
             yesNo(browser.policy.allowlisted));
    if (browser.key) {
        out.line(L"  First key read: " + keyText(*browser.key) + L" (" +
                 toUtf16(viewName(browser.key->view)) + L" view)");
        writeManifestLines(out, browser);
    } else {
        out.line(L"  First key read: none");
    }
    out.problems(browser.problems);
    out.problems(browser.integrity);
    out.line();
}

void writeCache(TextWriter& out, const CacheReport& cache) {
    const CacheFacts& facts = cache.facts;
    out.line(L"[Clip cache] " + facts.root);
    if (!facts.exists) {
        out.line(L"  not created yet (the helper makes it on its first start)");
    } else {
        out.line(std::wstring(L"  folder: ") + yesNo(facts.realDirectory) + L", owned by you: " +
                 yesNo(facts.ownedByUser) + L", private: " + yesNo(facts.privateAcl) +
                 L", writable: " + yesNo(facts.writable));
        out.line(L"  entries: " + std::to_wstring(facts.entries) + L", bytes: " +
                 std::to_wstring(facts.bytes));
    }
    if (facts.freeBytes) {
        out.line(L"  free space: " + std::to_wstring(*facts.freeBytes / (1024 * 1024)) + L" MiB");
    }
    out.problems(cache.problems);
}

} // namespace

std::string reportJson(const Report& report) {
    std::vector<JsonValue> origins(report.subject.origins.begin(), report.subject.origins.end());
    std::vector<JsonValue> browsers;
    for (const BrowserReport& browser : report.browsers) {
        browsers.push_back(browserJson(browser));
    }
    const JsonValue document = JsonValue::object({
        {"helperVersion", PELLARIN_VERSION},
        {"hostName", toUtf8(report.subject.hostName)},
        {"origins", JsonValue::array(std::move(origins))},
        {"registration", optionalText(report.ourManifest)},
        {"healthy", report.healthy()},
        {"summary",
         toUtf8(localized(report.healthy() ? texts::doctor::healthy : texts::doctor::unhealthy))},
        {"browsers", JsonValue::array(std::move(browsers))},
        {"cache", cacheJson(report.cache)},
    });
    return pellarin::serializeJson(document) + "\n";
}

std::wstring reportText(const Report& report) {
    TextWriter out;
    out.line(localized(report.healthy() ? texts::doctor::healthy : texts::doctor::unhealthy));
    out.line();
    out.line(L"Pellarin Bridge "
             L"" PELLARIN_VERSION L", helper " +
             report.subject.hostName);
    for (const std::string& origin : report.subject.origins) {
        out.line(L"Allowed origin: " + toUtf16(origin));
    }
    out.line(L"Our registration: " + keyText(report.subject.ourKey) + L" = " +
             (report.ourManifest ? *report.ourManifest : std::wstring(L"(none)")));
    out.line();
    for (const BrowserReport& browser : report.browsers) {
        writeBrowser(out, browser);
    }
    writeCache(out, report.cache);
    return out.take();
}

} // namespace setup::doctor
