// The resources of the shipped Pellarin-Bridge-Setup.exe, read back as Windows reads them, and
// the payload check on the same resources linked into this test.
#include "TrustFixture.h"
#include "lib/system/Sha256.h"
#include "pellarin/BuildSettings.h"
#include "setup/ExpectedHostDigest.h"
#include "setup/resources/HostPayload.h"
#include "setup/resources/ResourceIds.h"
#include "setup/ui/Failure.h"

#include <cstring>

namespace setup {
namespace {

using testing::windowsPath;

#pragma pack(push, 2)
struct GroupIconEntry {
    BYTE width;
    BYTE height;
    BYTE colours;
    BYTE reserved;
    WORD planes;
    WORD bitCount;
    DWORD bytes;
    WORD id;
};
struct GroupIconHeader {
    WORD reserved;
    WORD type;
    WORD count;
};
#pragma pack(pop)

class SetupProgram : public ::testing::Test {
protected:
    void SetUp() override {
        module_ = LoadLibraryExW(windowsPath(SETUP_PROGRAM).c_str(), nullptr,
                                 LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        ASSERT_NE(module_, nullptr);
    }
    void TearDown() override { FreeLibrary(module_); }

    std::string resource(const wchar_t* type, int id) const {
        const HRSRC found = FindResourceW(module_, MAKEINTRESOURCEW(id), type);
        if (found == nullptr) {
            return {};
        }
        const auto* data = static_cast<const char*>(LockResource(LoadResource(module_, found)));
        return std::string(data, SizeofResource(module_, found));
    }

    HMODULE module_ = nullptr;
};

TEST_F(SetupProgram, EmbedsTheSignedHostByteForByte) {
    const std::string embedded = resource(RT_RCDATA, hostPayloadResource);
    EXPECT_EQ(embedded, testing::readFile(windowsPath(SETUP_SIGNED_HOST)));
    EXPECT_EQ(pellarin::sha256Hex(pellarin::asBytes(embedded)), expectedHostDigest);
}

TEST_F(SetupProgram, HasTheIconGroupWithFourTrueColourImages) {
    const std::string group = resource(RT_GROUP_ICON, SETUP_ICON_RESOURCE);
    ASSERT_GE(group.size(), sizeof(GroupIconHeader));
    GroupIconHeader header{};
    std::memcpy(&header, group.data(), sizeof header);
    ASSERT_EQ(header.count, 4);
    ASSERT_EQ(group.size(), sizeof header + 4 * sizeof(GroupIconEntry));
    std::vector<int> sizes;
    for (std::size_t i = 0; i < 4; ++i) {
        GroupIconEntry entry{};
        std::memcpy(&entry, group.data() + sizeof header + i * sizeof entry, sizeof entry);
        sizes.push_back(entry.width);
        EXPECT_EQ(entry.height, entry.width);
        EXPECT_EQ(entry.bitCount, 32);
        EXPECT_EQ(resource(RT_ICON, entry.id).size(), entry.bytes);
    }
    EXPECT_EQ(sizes, (std::vector<int>{16, 32, 48, 128}));
}

TEST_F(SetupProgram, AsksForCommonControlsSixAsInvoker) {
    const std::string manifest = resource(RT_MANIFEST, 1);
    EXPECT_NE(manifest.find(R"(level="asInvoker")"), std::string::npos);
    EXPECT_NE(manifest.find(R"(name="Pellarin.Bridge.Setup" version=")" PELLARIN_VERSION R"(.0")"),
              std::string::npos)
        << manifest;
    EXPECT_NE(manifest.find(R"(name="Microsoft.Windows.Common-Controls" version="6.0.0.0")"),
              std::string::npos)
        << manifest;
}

TEST_F(SetupProgram, VersionBlockNamesTheProduct) {
    const std::wstring path = windowsPath(SETUP_PROGRAM);
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), nullptr);
    ASSERT_GT(size, 0u);
    std::vector<char> block(size);
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    const DWORD high = (PELLARIN_VERSION_MAJOR << 16) | PELLARIN_VERSION_MINOR;
    const DWORD low = PELLARIN_VERSION_PATCH << 16;
    EXPECT_EQ(fixed->dwFileVersionMS, high);
    EXPECT_EQ(fixed->dwFileVersionLS, low);
    EXPECT_EQ(fixed->dwProductVersionMS, high);
    EXPECT_EQ(fixed->dwProductVersionLS, low);

    WORD* translation = nullptr;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation",
                               reinterpret_cast<void**>(&translation), &length));
    ASSERT_EQ(length, 4u);
    EXPECT_EQ(translation[0], 0x0409);
    EXPECT_EQ(translation[1], 1200);

    const struct {
        const wchar_t* name;
        const wchar_t* value;
    } strings[] = {{L"ProductName", L"Pellarin Bridge"},
                   {L"FileDescription", L"Pellarin Bridge Setup"},
                   {L"OriginalFilename", L"Pellarin-Bridge-Setup.exe"},
                   {L"FileVersion", L"" PELLARIN_VERSION},
                   {L"ProductVersion", L"" PELLARIN_VERSION}};
    for (const auto& s : strings) {
        wchar_t* value = nullptr;
        const std::wstring query = std::wstring(L"\\StringFileInfo\\040904B0\\") + s.name;
        ASSERT_TRUE(
            VerQueryValueW(block.data(), query.c_str(), reinterpret_cast<void**>(&value), &length))
            << pellarin::toUtf8(s.name);
        EXPECT_EQ(std::wstring(value), s.value);
    }
}

// This test program links the same resource script, so its own module carries the payload.
TEST(HostPayload, IsTheEmbeddedHostWhenItMatchesTheDigest) {
    const pellarin::Bytes payload = hostPayload();
    const std::string signedHost = testing::readFile(windowsPath(SETUP_SIGNED_HOST));
    EXPECT_EQ(std::string(payload.begin(), payload.end()), signedHost);
    EXPECT_EQ(expectedHostDigest.size(), 64u);
}

} // namespace
} // namespace setup
