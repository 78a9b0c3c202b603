// Whether a program file is the image that runs, and whether a version block is this build's: the
// setup's checks of its own file. This test program carries the setup's resources, so its own file
// and image stand in for the setup's.
#include "setup/trust/RunningImage.h"

#include "TrustFixture.h"
#include "lib/system/WindowsCompat.h"
#include "pellarin/BuildSettings.h"
#include "setup/resources/VersionBlock.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

namespace setup {
namespace {

using pellarin::Bytes;
using testing::windowsPath;

Bytes bytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

Bytes ownFile() {
    std::wstring path(32768, L'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    return bytesOf(testing::readFile(path));
}

std::uint32_t read32(const Bytes& bytes, std::size_t at) {
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

void write32(Bytes& bytes, std::size_t at, std::uint32_t value) {
    std::memcpy(bytes.data() + at, &value, sizeof value);
}

struct Section {
    std::uint32_t virtualSize, address, rawSize, rawOffset;
};

std::size_t optionalHeader(const Bytes& file) {
    return read32(file, 0x3C) + 24;
}

Section section(const Bytes& file, const char* name) {
    const std::size_t peHeader = read32(file, 0x3C);
    const std::size_t count = file[peHeader + 6] | (file[peHeader + 7] << 8);
    const std::size_t table =
        optionalHeader(file) + (file[peHeader + 20] | (file[peHeader + 21] << 8));
    for (std::size_t index = 0; index < count; ++index) {
        const std::size_t entry = table + 40 * index;
        if (std::strncmp(reinterpret_cast<const char*>(&file[entry]), name, 8) == 0) {
            return {read32(file, entry + 8), read32(file, entry + 12), read32(file, entry + 16),
                    read32(file, entry + 20)};
        }
    }
    ADD_FAILURE() << "no section " << name;
    return {};
}

// The file laid out as a loader maps it, at another base than the file asks for.
Bytes mapped(const Bytes& file) {
    const std::size_t optional = optionalHeader(file);
    Bytes image(read32(file, optional + 56), 0);
    std::memcpy(image.data(), file.data(), read32(file, optional + 60));
    for (const char* name : {".text", ".rdata", ".data", ".rsrc"}) {
        const Section s = section(file, name);
        std::memcpy(image.data() + s.address, file.data() + s.rawOffset,
                    std::min(s.virtualSize, s.rawSize));
    }
    write32(image, optional + 24 + 4, read32(image, optional + 24 + 4) ^ 0x00000ABCu);
    return image;
}

TEST(RunningImage, TheRunningProgramsOwnFileIsItsImageAndNoOtherProgramIs) {
    EXPECT_TRUE(isImageOfFile(runningImage(), ownFile()));
    for (const char* other : {SETUP_PROGRAM, FAKE_HOST_SIGNED}) {
        EXPECT_FALSE(isImageOfFile(runningImage(), bytesOf(testing::readFile(windowsPath(other)))))
            << other;
    }
}

TEST(RunningImage, HeadersButImageBaseAndTheResourceSectionDecide) {
    const Bytes file = ownFile();
    const Bytes image = mapped(file);
    const std::size_t optional = optionalHeader(file);
    const Section resources = section(file, ".rsrc");
    const Section code = section(file, ".text");
    struct Case {
        const char* name;
        std::function<void(Bytes&)> change;
        bool matches;
    };
    const Case cases[] = {
        {"the same file", [](Bytes&) {}, true},
        // Relocation changes code and data in the image; the file's stay as they were.
        {"code differs", [&](Bytes& f) { f[code.rawOffset + 0x40] ^= 0x01; }, true},
        {"a resource byte differs",
         [&](Bytes& f) { f[resources.rawOffset + resources.rawSize / 2] ^= 0x01; }, false},
        {"the last resource byte differs",
         [&](Bytes& f) {
             f[resources.rawOffset + std::min(resources.virtualSize, resources.rawSize) - 1] ^=
                 0x01;
         },
         false},
        {"the link time differs",
         [&](Bytes& f) { write32(f, read32(f, 0x3C) + 8, read32(f, read32(f, 0x3C) + 8) + 1); },
         false},
        {"the certificate directory differs",
         [&](Bytes& f) { write32(f, optional + 112 + 8 * 4 + 4, 0x1234); }, false},
        {"cut inside the resources", [&](Bytes& f) { f.resize(resources.rawOffset + 16); }, false},
        {"not a program",
         [](Bytes& f) {
             f.assign({'M', 'Z'});
         },
         false},
    };
    for (const Case& c : cases) {
        Bytes changed = file;
        c.change(changed);
        EXPECT_EQ(isImageOfFile(image, changed), c.matches) << c.name;
    }
}

TEST(VersionBlock, OnlyThisBuildsFileAndProductVersionPass) {
    const pellarin::ByteView own = ownVersionBlock();
    ASSERT_FALSE(own.empty());
    EXPECT_TRUE(isBuildVersion(own));
    struct Case {
        const char* name;
        std::function<void(Bytes&)> change;
    };
    // VS_FIXEDFILEINFO starts at byte 40: signature, structure version, file version (high, low),
    // product version (high, low).
    const Case cases[] = {
        {"another patch", [](Bytes& b) { write32(b, 52, read32(b, 52) + 0x10000); }},
        {"another build number", [](Bytes& b) { write32(b, 52, read32(b, 52) + 1); }},
        {"another minor", [](Bytes& b) { write32(b, 48, read32(b, 48) + 1); }},
        {"another product version", [](Bytes& b) { write32(b, 56, read32(b, 56) + 0x10000); }},
        {"no fixed information", [](Bytes& b) { write32(b, 40, 0); }},
        {"another key", [](Bytes& b) { b[6] = 'W'; }},
        {"cut short", [](Bytes& b) { b.resize(60); }},
        {"empty", [](Bytes& b) { b.clear(); }},
    };
    for (const Case& c : cases) {
        Bytes changed(own.begin(), own.end());
        c.change(changed);
        EXPECT_FALSE(isBuildVersion(changed)) << c.name;
    }
}

} // namespace
} // namespace setup
