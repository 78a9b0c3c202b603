#include "setup/doctor/Diagnosis.h"

#include "lib/json/JsonReader.h"
#include "lib/json/JsonValue.h"
#include "lib/system/WideText.h"
#include "pellarin/BuildSettings.h"
#include "setup/doctor/ProblemTexts.h"
#include "setup/doctor/ReportOutput.h"
#include "setup/doctor/RunDiagnosis.h"

#include <algorithm>
#include <cctype>
#include <cwctype>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <set>

namespace setup::doctor {
namespace {

const std::wstring hostName = L"tech.brenholt.pellarin.bridge_release_qa";
const std::wstring folder =
    L"C:\\users\\u\\AppData\\Local\\Programs\\Pellarin DAW Bridge QA\\0123456789abcdef";
const std::wstring ourManifest = folder + L"\\" + hostName + L".json";
const std::wstring ourHost = folder + L"\\pellarin-native-host-qa.exe";
const std::wstring chromeKey = L"SOFTWARE\\Google\\Chrome\\NativeMessagingHosts\\" + hostName;
const std::wstring chromiumKey = L"SOFTWARE\\Chromium\\NativeMessagingHosts\\" + hostName;
const std::wstring edgeKey = L"SOFTWARE\\Microsoft\\Edge\\NativeMessagingHosts\\" + hostName;
const std::wstring elsewhere = L"C:\\Other\\host.json";

std::string manifestText(const std::string& name, const std::string& path, const std::string& type,
                         const std::string& origin) {
    return R"({"allowed_origins":[")" + origin + R"("],"description":"d","name":")" + name +
           R"(","path":")" + path + R"(","type":")" + type + "\"}\n";
}

std::string escaped(const std::wstring& path) {
    std::string text;
    for (const wchar_t c : path) {
        text += c == L'\\' ? std::string("\\\\") : std::string(1, static_cast<char>(c));
    }
    return text;
}

const std::string goodManifest =
    manifestText(escaped(hostName), escaped(ourHost), "stdio", PELLARIN_ALLOWED_ORIGIN);

// A REG_SZ value as RegSetValueEx stores it, with its NUL.
RegistryValue sz(const std::wstring& text, RegistryType type = RegistryType::String) {
    return {type, text, 0, (text.size() + 1) * sizeof(wchar_t)};
}

RegistryValue dword(std::uint32_t number) {
    return {RegistryType::Dword, {}, number, sizeof(std::uint32_t)};
}

// Windows file names: letter case and the separator do not matter.
std::wstring fileKey(const std::wstring& path) {
    std::wstring key;
    for (const wchar_t c : path) {
        key += c == L'/' ? L'\\' : static_cast<wchar_t>(std::towlower(c));
    }
    return key;
}

// Registry paths ignore letter case.
struct IgnoringCase {
    bool operator()(const std::wstring& a, const std::wstring& b) const {
        return std::lexicographical_compare(
            a.begin(), a.end(), b.begin(), b.end(),
            [](wchar_t x, wchar_t y) { return std::towupper(x) < std::towupper(y); });
    }
};

// The PC as a table. HKCU has one SOFTWARE for both views, as on 64-bit Windows; HKLM has two.
class TableMachine final : public Machine {
public:
    std::map<std::wstring, RegistryValue, IgnoringCase> keys; // "HKCU\path" or "HKLM\path|32"
    std::map<std::wstring, PolicyValues> policyTable;         // "HKLM\policy key"
    std::set<std::string> installed;
    std::map<std::wstring, std::string> files; // by fileKey
    std::set<std::wstring> tooLarge;           // by fileKey
    std::set<std::wstring> owned{fileKey(ourManifest)};
    HostCheck hostCheck{true, true, true};
    int hostStarts = 0;
    CacheFacts cacheFacts{L"C:\\Cache", true, true, true, true, true, 1u << 30, 2, 4096};

    TableMachine() {
        keys[L"HKCU\\" + chromeKey] = sz(ourManifest);
        file(ourManifest) = goodManifest;
        file(ourHost) = "MZ";
    }

    std::string& file(const std::wstring& path) { return files[fileKey(path)]; }

    std::optional<RegistryValue> registryDefault(const RegistryKey& key) override {
        const std::wstring name =
            key.hive == Hive::CurrentUser
                ? L"HKCU\\" + key.path
                : L"HKLM\\" + key.path + L"|" + (key.view == View::Bits32 ? L"32" : L"64");
        const auto found = keys.find(name);
        return found == keys.end() ? std::nullopt : std::optional(found->second);
    }
    std::optional<std::wstring> expandEnvironment(const std::wstring& text) override {
        const std::wstring variable = L"%LOCALAPPDATA%";
        std::wstring expanded = text;
        if (const std::size_t at = expanded.find(variable); at != std::wstring::npos) {
            expanded.replace(at, variable.size(), L"C:\\users\\u\\AppData\\Local");
        }
        return expanded;
    }
    PolicyValues policies(Hive hive, std::wstring_view policyKey) override {
        const auto found = policyTable.find((hive == Hive::CurrentUser ? L"HKCU\\" : L"HKLM\\") +
                                            std::wstring(policyKey));
        return found == policyTable.end() ? PolicyValues{} : found->second;
    }
    std::optional<std::wstring> detect(const KnownBrowser& browser) override {
        return installed.contains(std::string(browser.id)) ? std::optional<std::wstring>(L"table")
                                                           : std::nullopt;
    }
    ManifestFile readManifest(const std::wstring& path) override {
        if (tooLarge.contains(fileKey(path))) {
            return {ManifestFile::State::TooLarge, {}};
        }
        const auto found = files.find(fileKey(path));
        return found == files.end() ? ManifestFile{}
                                    : ManifestFile{ManifestFile::State::Read, found->second};
    }
    bool isPlainFile(const std::wstring& path) override { return files.contains(fileKey(path)); }
    bool isSameFile(const std::wstring& a, const std::wstring& b) override {
        return isPlainFile(a) && fileKey(a) == fileKey(b);
    }
    bool isOwnedManifest(const std::wstring& path) override {
        return isPlainFile(path) && owned.contains(fileKey(path));
    }
    HostCheck checkHost(const std::wstring&, const std::wstring&) override {
        ++hostStarts;
        return hostCheck;
    }
    CacheFacts cache() override { return cacheFacts; }
};

using Verdicts = std::map<std::string, std::vector<Problem>>; // browser id: its problems

struct Case {
    const char* name;
    std::function<void(TableMachine&)> arrange;
    Verdicts verdicts;
    std::vector<Problem> cacheProblems = {};
    Verdicts integrity = {}; // the doctor's own findings, where there are any
};

const std::wstring chromePolicy = L"SOFTWARE\\Policies\\Google\\Chrome";

std::string withOrigins(const std::string& origins) {
    return R"({"allowed_origins":[)" + origins + R"(],"description":"d","name":")" +
           escaped(hostName) + R"(","path":")" + escaped(ourHost) + R"(","type":"stdio"})";
}

void runCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TableMachine machine;
        c.arrange(machine);
        const Report report = diagnose(machine, subjectFor(true));
        Verdicts verdicts;
        Verdicts integrity;
        for (const BrowserReport& browser : report.browsers) {
            verdicts[std::string(browser.browser->id)] = browser.problems;
            if (!browser.integrity.empty()) {
                integrity[std::string(browser.browser->id)] = browser.integrity;
            }
        }
        EXPECT_EQ(verdicts, c.verdicts);
        EXPECT_EQ(integrity, c.integrity);
        EXPECT_EQ(report.cache.problems, c.cacheProblems);
        bool everyBrowser = c.integrity.empty();
        for (const auto& [id, problems] : c.verdicts) {
            everyBrowser = everyBrowser && problems.empty();
        }
        EXPECT_EQ(report.healthy(), everyBrowser && c.cacheProblems.empty());
        EXPECT_LE(machine.hostStarts, 1); // one start, however many browsers reach it
    }
}

TEST(Diagnosis, JudgesEachBrowserAsItWouldLookAndStart) {
    using P = Problem;
    const std::vector<Case> cases = {
        {"healthy install", [](TableMachine&) {}, {{"chrome", {}}}},
        {"no registration",
         [](TableMachine& m) { m.keys.clear(); },
         {{"chrome", {P::NotRegistered}}}},
        {"relative manifest path",
         [](TableMachine& m) { m.keys[L"HKCU\\" + chromeKey] = sz(hostName + L".json"); },
         {{"chrome", {P::ManifestPathRelative}}}},
        {"missing manifest",
         [](TableMachine& m) { m.files.erase(fileKey(ourManifest)); },
         {{"chrome", {P::ManifestMissing}}}},
        {"manifest that is no JSON object",
         [](TableMachine& m) { m.file(ourManifest) = "[\"stdio\"]"; },
         {{"chrome", {P::ManifestInvalid}}}},
        {"manifest naming another host and type",
         [](TableMachine& m) {
             m.file(ourManifest) =
                 manifestText("other.host", escaped(ourHost), "pipe", PELLARIN_ALLOWED_ORIGIN);
         },
         {{"chrome", {P::ManifestNameWrong, P::ManifestTypeWrong}}}},
        {"manifest naming a missing program",
         [](TableMachine& m) { m.files.erase(fileKey(ourHost)); },
         {{"chrome", {P::HostMissing}}}},
        {"our origin missing",
         [](TableMachine& m) {
             m.file(ourManifest) =
                 manifestText(escaped(hostName), escaped(ourHost), "stdio",
                              "chrome-extension://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa/");
         },
         {{"chrome", {P::OriginMissing}}}},
        {"HKCU Edge key elsewhere shadows ours for Edge only",
         [](TableMachine& m) {
             m.installed = {"edge"};
             m.keys[L"HKCU\\" + edgeKey] = sz(elsewhere);
         },
         {{"chrome", {}}, {"edge", {P::Shadowed, P::ManifestMissing}}}},
        {"Edge and Brave read Chrome's key when theirs are missing",
         [](TableMachine& m) {
             m.installed = {"edge", "brave", "vivaldi", "chromium"};
         },
         {{"chrome", {}}, {"chromium", {}}, {"edge", {}}, {"brave", {}}, {"vivaldi", {}}}},
        {"a Chromium key shadows ours for Chromium-based builds, not for Chrome",
         [](TableMachine& m) {
             m.installed = {"brave"};
             m.keys[L"HKCU\\" + chromiumKey] = sz(elsewhere);
             m.file(elsewhere) = goodManifest;
         },
         {{"chrome", {}}, {"brave", {P::Shadowed}}}},
        {"HKLM keys are read only after HKCU",
         [](TableMachine& m) { m.keys[L"HKLM\\" + chromeKey + L"|32"] = sz(elsewhere); },
         {{"chrome", {}}}},
        {"in HKLM the 32-bit view comes before the 64-bit view",
         [](TableMachine& m) {
             m.keys.clear();
             m.keys[L"HKLM\\" + chromeKey + L"|32"] = sz(ourManifest);
             m.keys[L"HKLM\\" + chromeKey + L"|64"] = sz(elsewhere);
         },
         {{"chrome", {}}}},
        {"a foreign registration in HKLM's 32-bit view",
         [](TableMachine& m) {
             m.keys.clear();
             m.keys[L"HKLM\\" + chromeKey + L"|32"] = sz(elsewhere);
             m.file(elsewhere) = goodManifest;
         },
         {{"chrome", {P::NotOurInstallation}}}},
        {"user-level hosts ignored by machine policy",
         [](TableMachine& m) { m.policyTable[L"HKLM\\" + chromePolicy].userLevelHosts = dword(0); },
         {{"chrome", {P::UserLevelHostsIgnored}}}},
        {"with user-level hosts ignored an HKLM key is what Chrome reads",
         [](TableMachine& m) {
             m.policyTable[L"HKLM\\" + chromePolicy].userLevelHosts = dword(0);
             m.keys[L"HKLM\\" + chromeKey + L"|64"] = sz(elsewhere);
         },
         {{"chrome", {P::UserLevelHostsIgnored, P::ManifestMissing}}}},
        {"with user-level hosts ignored an HKLM key naming our manifest is judged like any other",
         [](TableMachine& m) {
             m.policyTable[L"HKLM\\" + chromePolicy].userLevelHosts = dword(0);
             m.keys[L"HKLM\\" + chromeKey + L"|64"] = sz(fileKey(ourManifest));
         },
         {{"chrome", {}}}},
        {"the machine's policy wins over the user's",
         [](TableMachine& m) {
             m.policyTable[L"HKLM\\" + chromePolicy].userLevelHosts = dword(1);
             m.policyTable[L"HKCU\\" + chromePolicy].userLevelHosts = dword(0);
         },
         {{"chrome", {}}}},
        {"blocklist *",
         [](TableMachine& m) {
             m.policyTable[L"HKCU\\" + chromePolicy].blocklist.subkey = {{{L"1", sz(L"*")}}};
         },
         {{"chrome", {P::Blocked}}}},
        {"blocklist * with our name allowed",
         [](TableMachine& m) {
             m.policyTable[L"HKLM\\" + chromePolicy].blocklist.subkey = {{{L"1", sz(L"*")}}};
             m.policyTable[L"HKLM\\" + chromePolicy].allowlist.subkey = {{{L"2", sz(hostName)}}};
         },
         {{"chrome", {}}}},
        {"an allowlist * allows nothing",
         [](TableMachine& m) {
             m.policyTable[L"HKLM\\" + chromePolicy].blocklist.subkey = {{{L"1", sz(hostName)}}};
             m.policyTable[L"HKLM\\" + chromePolicy].allowlist.subkey = {{{L"1", sz(L"*")}}};
         },
         {{"chrome", {P::Blocked}}}},
        {"Edge's policy blocks Edge only",
         [](TableMachine& m) {
             m.installed = {"edge"};
             m.policyTable[L"HKLM\\SOFTWARE\\Policies\\Microsoft\\Edge"].blocklist.subkey = {
                 {{L"1", sz(L"*")}}};
         },
         {{"chrome", {}}, {"edge", {P::Blocked}}}},
        {"a cache folder of another user",
         [](TableMachine& m) { m.cacheFacts.ownedByUser = false; },
         {{"chrome", {}}},
         {P::CacheNotOwned}},
        {"a cache folder this user cannot change",
         [](TableMachine& m) { m.cacheFacts.writable = false; },
         {{"chrome", {}}},
         {P::CacheNotWritable}},
        {"a cache that is a link",
         [](TableMachine& m) { m.cacheFacts.realDirectory = false; },
         {{"chrome", {}}},
         {P::CacheNotDirectory}},
        {"no cache yet",
         [](TableMachine& m) {
             m.cacheFacts = CacheFacts{};
             m.cacheFacts.root = L"C:\\Cache";
         },
         {{"chrome", {}}}},
    };
    runCases(cases);
}

// launch_context_win.cc reads each key's default value with base::win::RegKey::ReadValue and
// stops at the first that reads; FindManifest then refuses a path that is not absolute.
TEST(Diagnosis, ReadsRegistryValuesAsRegKeyReadValueDoes) {
    using P = Problem;
    const std::wstring expandable =
        L"%LOCALAPPDATA%\\Programs\\Pellarin DAW Bridge QA\\0123456789abcdef\\" + hostName +
        L".json";
    const auto ourKeyAs = [](RegistryValue value) {
        return [value](TableMachine& m) {
            m.keys[L"HKCU\\" + chromeKey] = value;
            m.keys[L"HKLM\\" + chromeKey + L"|32"] = sz(ourManifest);
        };
    };
    const std::vector<Case> cases = {
        {"a REG_EXPAND_SZ is read expanded: the browser starts our host, Setup calls it foreign",
         ourKeyAs(sz(expandable, RegistryType::ExpandString)),
         {{"chrome", {}}},
         {},
         {{"chrome", {P::RegistrationExpandable}}}},
        {"a REG_DWORD is ERROR_CANTREAD: the next key is read",
         ourKeyAs(dword(1)),
         {{"chrome", {}}}},
        {"a REG_MULTI_SZ is ERROR_CANTREAD: the next key is read",
         ourKeyAs(sz(elsewhere, RegistryType::Other)),
         {{"chrome", {}}}},
        {"a REG_SZ of 1024 characters overflows the 1024-unit buffer: the next key is read",
         ourKeyAs(sz(L"C:\\" + std::wstring(1021, L'a'))),
         {{"chrome", {}}}},
        {"a REG_SZ of 1023 characters fits and ends the search",
         ourKeyAs(sz(L"C:\\" + std::wstring(1020, L'a'))),
         {{"chrome", {P::ManifestMissing}}}},
        {"a REG_EXPAND_SZ that grows past 1023 characters is not read: the next key is",
         ourKeyAs(sz(L"%LOCALAPPDATA%" + std::wstring(1000, L'a'), RegistryType::ExpandString)),
         {{"chrome", {}}}},
        {"an empty REG_SZ reads, ends the search and is refused as not absolute",
         ourKeyAs(sz(L"")),
         {{"chrome", {P::ManifestPathRelative}}}},
        {"a value spelt in other letter case and with / names the same file",
         [](TableMachine& m) {
             std::wstring spelt = fileKey(ourManifest);
             std::replace(spelt.begin(), spelt.end(), L'\\', L'/');
             m.keys[L"HKLM\\" + chromeKey + L"|64"] = sz(spelt);
             m.installed = {"edge"};
             m.keys[L"HKCU\\" + edgeKey] = m.keys[L"HKLM\\" + chromeKey + L"|64"];
         },
         {{"chrome", {}}, {"edge", {}}}},
    };
    runCases(cases);
}

// native_messaging_host_manifest.cc and native_process_launcher.cc, beyond the JSON rules that
// the Chromium differential test covers: what happens after the manifest is accepted.
TEST(Diagnosis, JudgesTheManifestAndHostAsTheLauncherDoes) {
    using P = Problem;
    const std::vector<Case> cases = {
        {"on Windows a relative host path is taken from the manifest's folder",
         [](TableMachine& m) {
             m.file(ourManifest) = manifestText(escaped(hostName), "pellarin-native-host-qa.exe",
                                                "stdio", PELLARIN_ALLOWED_ORIGIN);
         },
         {{"chrome", {}}}},
        {"a relative host path that leads nowhere from the manifest's folder",
         [](TableMachine& m) {
             m.file(ourManifest) = manifestText(escaped(hostName), "..\\\\host.exe", "stdio",
                                                PELLARIN_ALLOWED_ORIGIN);
         },
         {{"chrome", {P::HostMissing}}}},
        {"the host named in other letter case and with / is the same file",
         [](TableMachine& m) {
             std::wstring spelt = fileKey(ourHost);
             std::replace(spelt.begin(), spelt.end(), L'\\', L'/');
             m.file(ourManifest) =
                 manifestText(escaped(hostName), escaped(spelt), "stdio", PELLARIN_ALLOWED_ORIGIN);
         },
         {{"chrome", {}}}},
        {"without a description the manifest is refused",
         [](TableMachine& m) {
             m.file(ourManifest) = R"({"name":")" + escaped(hostName) + R"(","path":")" +
                                   escaped(ourHost) + R"(","type":"stdio","allowed_origins":[")" +
                                   PELLARIN_ALLOWED_ORIGIN + R"("]})";
         },
         {{"chrome", {P::DescriptionMissing}}}},
        {"one bad origin among good ones refuses the whole manifest",
         [](TableMachine& m) {
             m.file(ourManifest) = withOrigins(std::string("\"") + PELLARIN_ALLOWED_ORIGIN +
                                               R"(","chrome-extension://*/")");
         },
         {{"chrome", {P::OriginInvalid}}}},
        {"an origin with the path /* and the id in capitals matches",
         [](TableMachine& m) {
             std::string origin = PELLARIN_ALLOWED_ORIGIN;
             std::transform(origin.begin() + 19, origin.end(), origin.begin() + 19,
                            [](char c) { return static_cast<char>(std::toupper(c)); });
             m.file(ourManifest) = withOrigins("\"" + origin + "*\"");
         },
         {{"chrome", {}}}},
        {"a byte-order mark, comments and 40 KiB of space are read whole",
         [](TableMachine& m) {
             m.file(ourManifest) =
                 "\xEF\xBB\xBF// ours\n" + goodManifest + std::string(40960, ' ') + "/* end */";
         },
         {{"chrome", {}}}},
        {"a manifest too large to check is never reported missing",
         [](TableMachine& m) { m.tooLarge.insert(fileKey(ourManifest)); },
         {{"chrome", {P::ManifestTooLarge}}}},
        {"an untrusted signature is the doctor's finding, not the browser's",
         [](TableMachine& m) {
             m.hostCheck = {false, false, false};
         },
         {{"chrome", {}}},
         {},
         {{"chrome", {P::SignatureNotTrusted}}}},
        {"a host whose bytes are not the installed build's is reported, not run",
         [](TableMachine& m) {
             m.hostCheck = {true, false, false};
         },
         {{"chrome", {}}},
         {},
         {{"chrome", {P::HostNotInstalledBuild}}}},
        {"a helper that does not answer",
         [](TableMachine& m) {
             m.hostCheck = {true, true, false};
         },
         {{"chrome", {}}},
         {},
         {{"chrome", {P::HelperNoAnswer}}}},
        {"our manifest naming a program outside the build folder: the browser starts it",
         [](TableMachine& m) {
             m.file(ourManifest) =
                 manifestText(escaped(hostName), "C:\\\\x.exe", "stdio", PELLARIN_ALLOWED_ORIGIN);
             m.file(L"C:\\x.exe") = "MZ";
         },
         {{"chrome", {}}},
         {},
         {{"chrome", {P::HostNotOurs}}}},
    };
    runCases(cases);
}

// registry_dict.cc converts policy values by their schema; policy_loader_win.cc lets the
// machine's value of each policy win.
TEST(Diagnosis, ReadsPoliciesAsTheRegistryLoaderConvertsThem) {
    using P = Problem;
    const auto userLevel = [](RegistryValue machine) {
        return [machine](TableMachine& m) {
            m.policyTable[L"HKLM\\" + chromePolicy].userLevelHosts = machine;
            m.policyTable[L"HKCU\\" + chromePolicy].userLevelHosts = dword(1);
        };
    };
    const auto blocklist = [](StoredList list) {
        return
            [list](TableMachine& m) { m.policyTable[L"HKCU\\" + chromePolicy].blocklist = list; };
    };
    const std::vector<Case> cases = {
        {"a boolean as REG_SZ \"0\"",
         userLevel(sz(L"0")),
         {{"chrome", {P::UserLevelHostsIgnored}}}},
        {"a boolean as REG_SZ \"-0\"",
         userLevel(sz(L"-0")),
         {{"chrome", {P::UserLevelHostsIgnored}}}},
        {"a REG_SZ that is no integer leaves the machine policy unset, so the user's counts",
         userLevel(sz(L"false")),
         {{"chrome", {}}}},
        {"a REG_SZ \" 0\" is no integer for StringToInt", userLevel(sz(L" 0")), {{"chrome", {}}}},
        {"a list as a REG_SZ JSON list, trailing comma allowed",
         blocklist({std::nullopt, sz(L"[\"*\",]")}),
         {{"chrome", {P::Blocked}}}},
        {"a REG_SZ JSON list read without comments",
         blocklist({std::nullopt, sz(L"[\"*\"] // all")}),
         {{"chrome", {}}}},
        {"a list subkey counts numbered names only",
         blocklist({std::vector<NamedValue>{{L"", sz(L"*")}, {L"x", sz(hostName)}}, std::nullopt}),
         {{"chrome", {}}}},
        {"a list subkey's numbered string value",
         blocklist({std::vector<NamedValue>{{L"7", sz(hostName)}}, std::nullopt}),
         {{"chrome", {P::Blocked}}}},
        {"a list subkey's REG_DWORD item is no string",
         blocklist({std::vector<NamedValue>{{L"1", dword(1)}}, std::nullopt}),
         {{"chrome", {}}}},
    };
    runCases(cases);
}

TEST(Diagnosis, ReportsTheKeyAndViewThatIsReadFirst) {
    TableMachine machine;
    machine.installed = {"edge"};
    machine.keys[L"HKCU\\" + edgeKey] = sz(elsewhere);
    const Report report = diagnose(machine, subjectFor(true));
    ASSERT_EQ(report.browsers.size(), 2u);
    const BrowserReport& edge = report.browsers[1];
    ASSERT_TRUE(edge.key.has_value());
    EXPECT_EQ(keyText(*edge.key), L"HKCU\\" + edgeKey);
    EXPECT_EQ(edge.key->view, View::Bits32);
    EXPECT_EQ(edge.ownership, Ownership::ShadowsOurs);
    EXPECT_EQ(report.browsers[0].ownership, Ownership::Ours);
    EXPECT_EQ(report.ourManifest, ourManifest);
}

TEST(Diagnosis, LooksUpKeysInChromiumsOrder) {
    const KnownBrowser& edge = knownBrowsers()[2];
    ASSERT_EQ(edge.id, "edge");
    std::vector<std::wstring> order;
    for (const RegistryKey& key : lookupOrder(edge, L"h", true)) {
        order.push_back(keyText(key) + L" " +
                        std::wstring(viewName(key.view) == "32-bit" ? L"32" : L"64"));
    }
    const std::wstring edgeRoot = L"SOFTWARE\\Microsoft\\Edge\\NativeMessagingHosts\\h";
    const std::wstring chromiumRoot = L"SOFTWARE\\Chromium\\NativeMessagingHosts\\h";
    const std::wstring chromeRoot = L"SOFTWARE\\Google\\Chrome\\NativeMessagingHosts\\h";
    std::vector<std::wstring> expected;
    for (const wchar_t* hive : {L"HKCU\\", L"HKLM\\"}) {
        for (const wchar_t* view : {L" 32", L" 64"}) {
            for (const std::wstring& root : {edgeRoot, chromiumRoot, chromeRoot}) {
                expected.push_back(hive + root + view);
            }
        }
    }
    EXPECT_EQ(order, expected);
    EXPECT_EQ(lookupOrder(edge, L"h", false).size(), 6u); // HKLM only
}

TEST(Diagnosis, JsonReportCarriesVerdictsAndAdvice) {
    TableMachine machine;
    machine.installed = {"edge"};
    machine.keys[L"HKCU\\" + edgeKey] = sz(elsewhere);
    const std::string json = reportJson(diagnose(machine, subjectFor(true)));
    ASSERT_FALSE(json.empty());
    EXPECT_EQ(json.back(), '\n');
    const std::optional<pellarin::JsonValue> document = pellarin::parseJson(json);
    ASSERT_TRUE(document.has_value());
    EXPECT_FALSE(document->find("healthy")->boolean);
    const pellarin::JsonValue& edge = document->find("browsers")->elements.at(1);
    EXPECT_EQ(edge.find("id")->text, "edge");
    EXPECT_EQ(edge.find("ownership")->text, "shadows-ours");
    EXPECT_EQ(edge.find("firstKey")->find("view")->text, "32-bit");
    const pellarin::JsonValue& problem = edge.find("problems")->elements.at(0);
    EXPECT_EQ(problem.find("code")->text, "shadowed");
    EXPECT_FALSE(problem.find("whatToDo")->text.empty());
    EXPECT_EQ(document->find("origins")->elements.at(0).text, PELLARIN_ALLOWED_ORIGIN);
}

TEST(Diagnosis, ReportsIntegrityFindingsBesideTheBrowsersVerdict) {
    TableMachine machine;
    machine.hostCheck = {true, false, false};
    const Report report = diagnose(machine, subjectFor(true));
    const std::optional<pellarin::JsonValue> document = pellarin::parseJson(reportJson(report));
    ASSERT_TRUE(document.has_value());
    EXPECT_FALSE(document->find("healthy")->boolean);
    const pellarin::JsonValue& chrome = document->find("browsers")->elements.at(0);
    EXPECT_TRUE(chrome.find("wouldStart")->boolean);
    EXPECT_TRUE(chrome.find("problems")->elements.empty());
    EXPECT_EQ(chrome.find("integrity")->elements.at(0).find("code")->text,
              "host-not-installed-build");
    EXPECT_FALSE(chrome.find("integrity")->elements.at(0).find("whatToDo")->text.empty());
    const pellarin::JsonValue& host = *chrome.find("host");
    EXPECT_EQ(host.find("path")->text, pellarin::toUtf8(ourHost));
    EXPECT_TRUE(host.find("signatureTrusted")->boolean);
    EXPECT_FALSE(host.find("installedBuild")->boolean);
    EXPECT_FALSE(host.find("answeredHello")->boolean);
    EXPECT_TRUE(chrome.find("manifest")->find("descriptionPresent")->boolean);
    EXPECT_TRUE(chrome.find("manifest")->find("originsValid")->boolean);
    const std::wstring text = reportText(report);
    EXPECT_NE(text.find(L"[Google Chrome] would start the helper"), std::wstring::npos);
    EXPECT_NE(text.find(L"installed build: no"), std::wstring::npos);
    EXPECT_NE(text.find(L"  ! host-not-installed-build: "), std::wstring::npos);
}

TEST(Diagnosis, EveryProblemHasItsOwnCodeAndAdviceInBothLanguages) {
    std::set<std::string_view> codes;
    std::set<std::wstring> english;
    for (int value = 0; value <= static_cast<int>(Problem::CacheNotWritable); ++value) {
        const Problem problem = static_cast<Problem>(value);
        SCOPED_TRACE(std::string(problemCode(problem)));
        EXPECT_TRUE(codes.insert(problemCode(problem)).second);
        const LocalizedText& advice = whatToDo(problem);
        EXPECT_TRUE(english.insert(advice.english).second);
        const std::wstring korean = advice.korean;
        EXPECT_TRUE(std::any_of(korean.begin(), korean.end(),
                                [](wchar_t c) { return c >= 0xAC00 && c <= 0xD7A3; }));
    }
    EXPECT_FALSE(codes.contains("unknown"));
}

} // namespace
} // namespace setup::doctor
