// WinVerifyTrust for real: the build tree's test CA is in the prefix's Root store (test fixture).
#include "setup/trust/Signature.h"

#include "TrustFixture.h"
#include "setup/PinnedSigners.h"
#include "setup/trust/HeldFile.h"
#include "setup/ui/Failure.h"
#include "setup/ui/Localization.h"

#include <algorithm>
#include <iterator>
#include <string>

namespace setup {
namespace {

using testing::windowsPath;

// The text the check refuses the file with, or nullptr when it passes.
const wchar_t* signatureFailure(const std::wstring& path,
                                void (*verify)(const HeldFile&) = verifySignature) {
    const std::optional<HeldFile> file = HeldFile::open(path);
    if (!file) {
        return localized(texts::signatureNotTrusted);
    }
    try {
        verify(*file);
    } catch (const Failure& failure) {
        return failure.message();
    }
    return nullptr;
}

const wchar_t* pinnedSignatureFailure(const std::wstring& path) {
    return signatureFailure(path, verifyPinnedSignature);
}

TEST(Signature, SignedFilesPass) {
    EXPECT_EQ(signatureFailure(windowsPath(FAKE_HOST_SIGNED)), nullptr);
    EXPECT_EQ(signatureFailure(windowsPath(SETUP_PROGRAM)), nullptr);
    EXPECT_EQ(signatureFailure(windowsPath(SETUP_SIGNED_HOST)), nullptr);
}

TEST(Signature, UnsignedChangedAndMissingFilesFail) {
    testing::ScratchFolder scratch(L"pellarin-signature");
    std::string bytes = testing::readFile(windowsPath(FAKE_HOST_SIGNED));
    ASSERT_GT(bytes.size(), 0x2000u);
    // A byte inside the code, which the signature's digest covers.
    bytes[0x1200] = static_cast<char>(bytes[0x1200] ^ 0x01);
    const std::wstring changed = scratch.file(L"changed.exe");
    testing::writeFile(changed, bytes);
    const std::wstring notAProgram = scratch.file(L"text.exe");
    testing::writeFile(notAProgram, "MZ but nothing else");

    for (const std::wstring& path :
         {windowsPath(FAKE_HOST_UNSIGNED), changed, notAProgram, scratch.file(L"missing.exe")}) {
        EXPECT_EQ(signatureFailure(path), localized(texts::signatureNotTrusted))
            << pellarin::toUtf8(path);
    }
}

// The build names its own signer (here the test CA's); another publisher whom Windows trusts just
// as much is refused with the signature text, as is anything that fails the plain check.
TEST(Signature, OnlyTheSignerThatTheBuildNamesIsPinned) {
    EXPECT_EQ(pinnedSignatureFailure(windowsPath(SETUP_PROGRAM)), nullptr);
    EXPECT_EQ(pinnedSignatureFailure(windowsPath(FAKE_HOST_SIGNED)), nullptr);
    EXPECT_EQ(signatureFailure(windowsPath(FAKE_HOST_OTHER_PUBLISHER)), nullptr);
    for (const char* refused : {FAKE_HOST_OTHER_PUBLISHER, FAKE_HOST_UNSIGNED}) {
        EXPECT_EQ(pinnedSignatureFailure(windowsPath(refused)),
                  localized(texts::signatureNotTrusted))
            << refused;
    }
    ASSERT_FALSE(std::empty(pinnedSignerDigests));
    std::string other(pinnedSignerDigests[0]);
    other[63] = other[63] == '0' ? '1' : '0';
    EXPECT_TRUE(isPinnedSigner(pinnedSignerDigests[0]));
    EXPECT_FALSE(isPinnedSigner(other));
    EXPECT_FALSE(isPinnedSigner(""));
}

// What the setup checks through a held file is what it then copies or starts: while held, the
// file can be neither renamed away, replaced, written nor deleted.
TEST(HeldFile, NobodyCanChangeAHeldFile) {
    testing::ScratchFolder scratch(L"pellarin-held");
    const std::string bytes = testing::readFile(windowsPath(FAKE_HOST_SIGNED));
    const std::wstring path = scratch.file(L"setup.exe");
    testing::writeFile(path, bytes);
    const std::wstring other = scratch.file(L"other.exe");
    testing::writeFile(other, "another program");
    {
        const std::optional<HeldFile> held = HeldFile::open(path);
        ASSERT_TRUE(held.has_value());
        EXPECT_FALSE(MoveFileExW(path.c_str(), scratch.file(L"away.exe").c_str(), 0));
        EXPECT_FALSE(MoveFileExW(other.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING));
        EXPECT_FALSE(DeleteFileW(path.c_str()));
        const pellarin::files::UniqueHandle writer(CreateFileW(
            path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        EXPECT_FALSE(writer);
        EXPECT_EQ(signatureFailure(path), nullptr);
        const std::optional<pellarin::Bytes> read = held->readAll(bytes.size());
        ASSERT_TRUE(read.has_value());
        EXPECT_TRUE(std::ranges::equal(*read, pellarin::asBytes(bytes)));
        EXPECT_FALSE(held->readAll(bytes.size() - 1).has_value());
    }
    // A file that is open for writing elsewhere is not held at all.
    const pellarin::files::UniqueHandle writer(CreateFileW(path.c_str(), GENERIC_WRITE,
                                                           FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                                           FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(writer);
    EXPECT_FALSE(HeldFile::open(path).has_value());
}

} // namespace
} // namespace setup
