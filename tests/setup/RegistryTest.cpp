// The per-user registry operations and the journal, against Wine's real registry. Every case works
// below keys of its own so that the tests leave the profile as they found it.
#include "setup/registry/Registry.h"

#include "lib/files/MutationFaults.h"
#include "lib/system/UniqueResource.h"
#include "lib/system/WideText.h"
#include "lib/system/WindowsCompat.h"
#include "setup/registry/RegistryJournal.h"
#include "setup/ui/Failure.h"
#include "setup/ui/Localization.h"

#include <functional>
#include <gtest/gtest.h>

namespace setup {
namespace {

const std::wstring hostsKey = L"Software\\Google\\Chrome\\NativeMessagingHosts";
const std::wstring hostKey = hostsKey + L"\\tech.brenholt.pellarin.bridge.registry-test";
const std::wstring uninstallKey =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\PellarinBridgeRegistryTest";
const std::wstring scratchKey = L"Software\\PellarinRegistryTest";

bool keyExists(const std::wstring& key) {
    pellarin::files::UniqueKey opened;
    return RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, opened.put()) ==
           ERROR_SUCCESS;
}

void setRaw(const std::wstring& key, const std::wstring& name, DWORD type, const void* data,
            DWORD bytes) {
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), name.c_str(), type, data, bytes),
              ERROR_SUCCESS);
}

const wchar_t* failureText(const std::function<void()>& call) {
    try {
        call();
    } catch (const Failure& failure) {
        return failure.message();
    }
    return nullptr;
}

class Registry : public ::testing::Test {
protected:
    void SetUp() override {
        clean();
        pellarin::files::UniqueKey hosts;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, hostsKey.c_str(), 0, nullptr, 0, KEY_WRITE,
                                  nullptr, hosts.put(), nullptr),
                  ERROR_SUCCESS);
    }
    void TearDown() override {
        faults.failNumber(0);
        clean();
    }
    static void clean() {
        for (const std::wstring& key : {hostKey, uninstallKey, scratchKey}) {
            RegDeleteTreeW(HKEY_CURRENT_USER, key.c_str());
        }
    }

    pellarin::files::MutationFaults faults;
};

TEST_F(Registry, WritesReadsAndDeletesStrings) {
    EXPECT_EQ(readUserString(scratchKey, L"Missing"), std::nullopt);
    EXPECT_TRUE(isUserKeyEmpty(scratchKey));

    writeUserString(scratchKey, L"", std::wstring(L"C:\\manifest 한글.json"));
    writeUserString(scratchKey, L"Empty", std::wstring());
    EXPECT_EQ(readUserString(scratchKey, L""), L"C:\\manifest 한글.json");
    EXPECT_EQ(readUserString(scratchKey, L"Empty"), L"");
    EXPECT_EQ(readUserString(scratchKey, L"Missing"), std::nullopt);
    EXPECT_FALSE(isUserKeyEmpty(scratchKey));

    // Deleting a value that is not there succeeds and keeps the key while it holds values.
    EXPECT_NO_THROW(writeUserString(scratchKey, L"Missing", std::nullopt));
    writeUserString(scratchKey, L"", std::nullopt);
    EXPECT_EQ(readUserString(scratchKey, L""), std::nullopt);
    EXPECT_TRUE(keyExists(scratchKey));
    writeUserString(scratchKey, L"Empty", std::nullopt);
    EXPECT_FALSE(keyExists(scratchKey));
    EXPECT_NO_THROW(writeUserString(scratchKey, L"Missing", std::nullopt));
}

TEST_F(Registry, KeyWithASubkeyIsNotEmptyAndSurvivesItsLastValue) {
    writeUserString(scratchKey + L"\\Child", L"v", std::wstring(L"x"));
    EXPECT_FALSE(isUserKeyEmpty(scratchKey));
    writeUserString(scratchKey, L"v", std::wstring(L"y"));
    writeUserString(scratchKey, L"v", std::nullopt);
    EXPECT_TRUE(keyExists(scratchKey));
    EXPECT_FALSE(isUserKeyEmpty(scratchKey + L"\\Child"));
}

TEST_F(Registry, ForeignValuesAndTextAfterNul) {
    const DWORD number = 7;
    setRaw(scratchKey, L"Dword", REG_DWORD, &number, sizeof number);
    const std::wstring huge(32768, L'a'); // 65538 bytes with its NUL
    setRaw(scratchKey, L"Huge", REG_SZ, huge.c_str(),
           static_cast<DWORD>((huge.size() + 1) * sizeof(wchar_t)));
    const std::wstring largest(32767, L'b'); // exactly 65536 bytes
    setRaw(scratchKey, L"Largest", REG_SZ, largest.c_str(),
           static_cast<DWORD>((largest.size() + 1) * sizeof(wchar_t)));
    const wchar_t cut[] = L"before\0after";
    setRaw(scratchKey, L"Cut", REG_SZ, cut, sizeof cut);
    // Expanded, it would name a real folder of this user; only its own reader may expand it.
    const wchar_t expandable[] = L"%LOCALAPPDATA%\\manifest.json";
    setRaw(scratchKey, L"Expandable", REG_EXPAND_SZ, expandable, sizeof expandable);
    const wchar_t plainExpandable[] = L"C:\\manifest.json";
    setRaw(scratchKey, L"PlainExpandable", REG_EXPAND_SZ, plainExpandable, sizeof plainExpandable);
    const wchar_t multi[] = L"C:\\manifest.json\0";
    setRaw(scratchKey, L"Multi", REG_MULTI_SZ, multi, sizeof multi);

    for (const wchar_t* name : {L"Dword", L"Huge", L"Expandable", L"PlainExpandable", L"Multi"}) {
        EXPECT_EQ(failureText([&] { readUserString(scratchKey, name); }),
                  localized(texts::foreignInstallation))
            << pellarin::toUtf8(name);
    }
    EXPECT_EQ(readUserString(scratchKey, L"Largest"), largest);
    EXPECT_EQ(readUserString(scratchKey, L"Cut"), L"before");
}

TEST_F(Registry, JournalSkipsValuesThatAlreadyHoldTheText) {
    writeUserString(scratchKey, L"Same", std::wstring(L"kept"));
    {
        RegistryJournal journal;
        // Any registry change would now fail: none is made.
        faults.failNumber(1);
        journal.set(scratchKey, L"Same", std::wstring(L"kept"));
        journal.set(scratchKey, L"Absent", std::nullopt);
        faults.failNumber(0);
        EXPECT_TRUE(journal.records().empty());
        // Changed behind the journal's back: a rollback must not touch what it never recorded.
        writeUserString(scratchKey, L"Same", std::wstring(L"changed"));
    }
    EXPECT_EQ(readUserString(scratchKey, L"Same"), L"changed");
}

TEST_F(Registry, RollbackOfAFirstInstallLeavesACleanProfile) {
    {
        RegistryJournal journal;
        journal.set(uninstallKey, L"InstallLocation", std::wstring(L"C:\\Programs\\Bridge"));
        journal.set(uninstallKey, L"DisplayName", std::wstring(L"Pellarin Bridge"));
        journal.set(hostKey, L"", std::wstring(L"C:\\Programs\\Bridge\\b\\m.json"));
        ASSERT_EQ(journal.records().size(), 3u);
        EXPECT_EQ(journal.records()[2].key, hostKey);
        EXPECT_EQ(journal.records()[2].previous, std::nullopt);
        EXPECT_EQ(readUserString(hostKey, L""), L"C:\\Programs\\Bridge\\b\\m.json");
    }
    EXPECT_FALSE(keyExists(hostKey));
    EXPECT_FALSE(keyExists(uninstallKey));
    EXPECT_TRUE(keyExists(hostsKey));
}

TEST_F(Registry, RollbackRestoresPreviousTextsNewestFirst) {
    writeUserString(scratchKey, L"Value", std::wstring(L"original"));
    writeUserString(scratchKey, L"Gone", std::wstring(L"was here"));
    {
        RegistryJournal journal;
        journal.set(scratchKey, L"Value", std::wstring(L"first"));
        journal.set(scratchKey, L"Value", std::wstring(L"second"));
        journal.set(scratchKey, L"Gone", std::nullopt);
        EXPECT_EQ(journal.records().size(), 3u);
    }
    EXPECT_EQ(readUserString(scratchKey, L"Value"), L"original");
    EXPECT_EQ(readUserString(scratchKey, L"Gone"), L"was here");
}

TEST_F(Registry, CommitKeepsEveryChange) {
    {
        RegistryJournal journal;
        journal.set(scratchKey, L"Value", std::wstring(L"new"));
        journal.commit();
        EXPECT_TRUE(journal.records().empty());
    }
    EXPECT_EQ(readUserString(scratchKey, L"Value"), L"new");
}

// The commit flushes each changed key once (a deleted key through the parent that still exists),
// and a flush that fails leaves the records for the rollback.
TEST_F(Registry, CommitFlushesEachChangedKeyAndAFailedFlushRollsBack) {
    using pellarin::files::Mutation;
    writeUserString(hostKey, L"", std::wstring(L"C:\\m.json"));
    int flushes = 0;
    faults.observe([&](Mutation mutation) { flushes += mutation == Mutation::FlushKey ? 1 : 0; });
    {
        RegistryJournal journal;
        journal.set(scratchKey, L"A", std::wstring(L"a"));
        journal.set(scratchKey, L"B", std::wstring(L"b"));
        journal.set(hostKey, L"", std::nullopt);
        EXPECT_EQ(flushes, 0);
        journal.commit();
    }
    EXPECT_EQ(flushes, 2);
    EXPECT_EQ(readUserString(scratchKey, L"B"), L"b");
    EXPECT_FALSE(keyExists(hostKey));

    {
        RegistryJournal journal;
        journal.set(scratchKey, L"A", std::wstring(L"changed"));
        faults.failNumber(1);
        EXPECT_EQ(failureText([&] { journal.commit(); }), localized(texts::updateFailure));
        faults.failNumber(0);
        EXPECT_EQ(journal.records().size(), 1u);
    }
    EXPECT_EQ(readUserString(scratchKey, L"A"), L"a");
    faults.observe(nullptr);
}

TEST_F(Registry, AWriteThatFailsIsStillUndone) {
    writeUserString(scratchKey, L"Value", std::wstring(L"original"));
    {
        RegistryJournal journal;
        journal.set(scratchKey, L"Added", std::wstring(L"one"));
        // The next mutating call is the key creation, the one after it the value write.
        faults.failNumber(2);
        EXPECT_EQ(failureText([&] { journal.set(scratchKey, L"Value", std::wstring(L"two")); }),
                  localized(texts::updateFailure));
        EXPECT_EQ(journal.records().size(), 2u);
        EXPECT_EQ(readUserString(scratchKey, L"Value"), L"original");
    }
    EXPECT_EQ(readUserString(scratchKey, L"Added"), std::nullopt);
    EXPECT_EQ(readUserString(scratchKey, L"Value"), L"original");
}

TEST_F(Registry, RollbackGoesOnPastAFailingRecordAndNeverThrows) {
    writeUserString(scratchKey, L"A", std::wstring(L"a0"));
    writeUserString(scratchKey, L"B", std::wstring(L"b0"));
    {
        RegistryJournal journal;
        journal.set(scratchKey, L"A", std::wstring(L"a1"));
        journal.set(scratchKey, L"B", std::wstring(L"b1"));
        // Rollback restores B first (create, set), then A: fail B's value write.
        faults.failNumber(2);
    }
    faults.failNumber(0);
    EXPECT_EQ(readUserString(scratchKey, L"B"), L"b1");
    EXPECT_EQ(readUserString(scratchKey, L"A"), L"a0");
}

TEST_F(Registry, AForeignValueStopsTheJournalBeforeAnyWrite) {
    const DWORD number = 1;
    setRaw(hostKey, L"", REG_DWORD, &number, sizeof number);
    RegistryJournal journal;
    EXPECT_EQ(failureText([&] { journal.set(hostKey, L"", std::wstring(L"C:\\m.json")); }),
              localized(texts::foreignInstallation));
    EXPECT_TRUE(journal.records().empty());
}

} // namespace
} // namespace setup
