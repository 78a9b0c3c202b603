#include "setup/resources/VersionBlock.h"

#include "lib/system/WindowsCompat.h"
#include "pellarin/BuildSettings.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace setup {
namespace {

// VS_VERSIONINFO: three WORDs, the key L"VS_VERSION_INFO" with its NUL, padding to 40 bytes, then
// VS_FIXEDFILEINFO.
constexpr std::size_t keyOffset = 6;
constexpr std::size_t fixedInfoOffset = 40;
constexpr std::size_t fixedInfoBytes = 52;
constexpr std::uint32_t fixedInfoSignature = 0xFEEF04BD;
constexpr std::u16string_view versionKey{u"VS_VERSION_INFO", 16};

constexpr std::uint32_t buildVersionHigh = (PELLARIN_VERSION_MAJOR << 16) | PELLARIN_VERSION_MINOR;
constexpr std::uint32_t buildVersionLow = PELLARIN_VERSION_PATCH << 16;

std::uint32_t littleEndian(pellarin::ByteView bytes, std::size_t at, std::size_t width) {
    std::uint32_t value = 0;
    for (std::size_t index = width; index-- > 0;) {
        value = (value << 8) | bytes[at + index];
    }
    return value;
}

bool hasKey(pellarin::ByteView block) {
    for (std::size_t index = 0; index < versionKey.size(); ++index) {
        if (littleEndian(block, keyOffset + 2 * index, 2) != versionKey[index]) {
            return false;
        }
    }
    return true;
}

} // namespace

pellarin::ByteView ownVersionBlock() {
    const HMODULE self = GetModuleHandleW(nullptr);
    const HRSRC resource = FindResourceW(self, MAKEINTRESOURCEW(VS_VERSION_INFO), RT_VERSION);
    const HGLOBAL loaded = resource != nullptr ? LoadResource(self, resource) : nullptr;
    const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
    if (data == nullptr) {
        return {};
    }
    return {static_cast<const std::uint8_t*>(data), SizeofResource(self, resource)};
}

bool isBuildVersion(pellarin::ByteView block) {
    constexpr std::size_t fileVersion = fixedInfoOffset + 8;
    constexpr std::size_t productVersion = fixedInfoOffset + 16;
    return block.size() >= fixedInfoOffset + fixedInfoBytes &&
           littleEndian(block, 2, 2) == fixedInfoBytes && hasKey(block) &&
           littleEndian(block, fixedInfoOffset, 4) == fixedInfoSignature &&
           littleEndian(block, fileVersion, 4) == buildVersionHigh &&
           littleEndian(block, fileVersion + 4, 4) == buildVersionLow &&
           littleEndian(block, productVersion, 4) == buildVersionHigh &&
           littleEndian(block, productVersion + 4, 4) == buildVersionLow;
}

} // namespace setup
