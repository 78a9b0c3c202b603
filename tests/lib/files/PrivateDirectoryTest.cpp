#include "lib/files/PrivateDirectory.h"

#include "lib/files/FileFailure.h"
#include "lib/files/Files.h"
#include "lib/files/MutationFaults.h"
#include "lib/system/UniqueResource.h"
#include "lib/system/WindowsCompat.h"
#include "tests/lib/files/TempFolder.h"

#include <gtest/gtest.h>
#include <sddl.h>

namespace pellarin::files {
namespace {

std::wstring sidText(ByteView sid) {
    UniqueLocalMemory<wchar_t> text;
    ConvertSidToStringSidW(const_cast<std::uint8_t*>(sid.data()), text.put());
    return text.get();
}

// A descriptor built from SDDL, with its DACL (null when it has none).
class Descriptor {
public:
    explicit Descriptor(const std::wstring& sddl) {
        ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                             descriptor_.put(), nullptr);
        BOOL present = FALSE;
        BOOL defaulted = FALSE;
        GetSecurityDescriptorDacl(descriptor_.get(), &present, &dacl_, &defaulted);
        if (!present) {
            dacl_ = nullptr;
        }
    }

    bool isPrivate(ByteView sid) const {
        return isPrivateDescriptor(descriptor_.get(), dacl_, sid);
    }

private:
    UniqueLocalMemory<> descriptor_;
    PACL dacl_ = nullptr;
};

std::string failureWord(const std::wstring& folder, std::uint32_t* code) {
    try {
        ensurePrivateDirectory(folder);
    } catch (const FileFailure& failure) {
        *code = failure.code();
        return failure.word();
    }
    return "";
}

TEST(CurrentUserSid, IsAValidSidOfTheProcessUser) {
    Bytes sid = currentUserSid();
    ASSERT_FALSE(sid.empty());
    EXPECT_TRUE(IsValidSid(sid.data()));
    EXPECT_EQ(sidText(sid).rfind(L"S-1-5-", 0), 0u);
}

// Wine rebuilds folder DACLs from Unix mode bits, so "already private" is decided here on
// descriptors made in memory.
TEST(PrivateDescriptor, OnlyAProtectedDaclOfUserAllowEntriesCounts) {
    const Bytes sid = currentUserSid();
    const std::wstring user = sidText(sid);
    const std::pair<std::wstring, bool> cases[] = {
        {L"D:P(A;OICI;FA;;;" + user + L")", true},
        {L"D:P(A;;0x1;;;" + user + L")", true}, // masks are not examined
        {L"D:P(A;OICI;FA;;;" + user + L")(A;;FR;;;" + user + L")", true},
        {L"D:(A;OICI;FA;;;" + user + L")", false}, // inherits from above
        {L"D:AI(A;OICI;FA;;;" + user + L")", false},
        {L"D:P", false}, // protected but empty
        {L"D:P(A;OICI;FA;;;" + user + L")(A;;FR;;;WD)", false},
        {L"D:P(A;OICI;FA;;;SY)", false},
        {L"D:P(D;;FA;;;WD)(A;OICI;FA;;;" + user + L")", false},
        {L"O:" + user, false}, // no DACL at all
    };
    for (const auto& [sddl, expected] : cases) {
        EXPECT_EQ(Descriptor(sddl).isPrivate(sid), expected)
            << std::string(sddl.begin(), sddl.end());
    }
    EXPECT_FALSE(isPrivateDescriptor(nullptr, nullptr, sid));
}

TEST(PrivateDescriptor, TheNewAclGrantsTheUserAloneInheritably) {
    const Bytes sid = currentUserSid();
    Bytes acl = buildPrivateAcl(sid);
    auto* header = reinterpret_cast<PACL>(acl.data());
    ASSERT_TRUE(IsValidAcl(header));
    ASSERT_EQ(header->AceCount, 1);
    void* ace = nullptr;
    ASSERT_TRUE(GetAce(header, 0, &ace));
    const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
    EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
    EXPECT_EQ(allowed->Header.AceFlags, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
    EXPECT_EQ(allowed->Mask, static_cast<DWORD>(GENERIC_ALL));
    EXPECT_TRUE(
        EqualSid(const_cast<DWORD*>(&allowed->SidStart), const_cast<std::uint8_t*>(sid.data())));
}

TEST(EnsurePrivateDirectory, CreatesAndAcceptsTheUsersFolder) {
    TempFolder folder;
    const std::wstring path = folder / L"private";
    ensurePrivateDirectory(path);
    const auto status = fileStatus(path);
    ASSERT_TRUE(status);
    EXPECT_NE(status->attributes & directoryAttribute, 0u);
    ensurePrivateDirectory(path);
}

TEST(EnsurePrivateDirectory, RefusesWhatItCannotMakePrivate) {
    TempFolder folder;
    writeNewFile(folder / L"file", asBytes("x"));
    struct Case {
        std::wstring path;
        const char* word;
        std::uint32_t code;
    };
    const Case cases[] = {
        {folder / L"missing\\child", "mkdir", 3},
        {folder / L"file", "not-a-private-directory", 5},
    };
    for (const Case& c : cases) {
        std::uint32_t code = 0;
        EXPECT_EQ(failureWord(c.path, &code), c.word);
        EXPECT_EQ(code, c.code);
    }
}

TEST(EnsurePrivateDirectory, ReportsAFailedAclWrite) {
    TempFolder folder;
    const ScopedMutationHook hook(
        [](Mutation mutation) { return mutation == Mutation::SetAcl ? 5u : 0u; });
    std::uint32_t code = 0;
    // Wine never reads a folder back as private, so every call rewrites the DACL.
    EXPECT_EQ(failureWord(folder / L"p", &code), "set-acl");
    EXPECT_EQ(code, 5u);
}

} // namespace
} // namespace pellarin::files
