#include "setup/trust/RunningImage.h"

#include "lib/system/WindowsCompat.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace setup {
namespace {

using pellarin::ByteView;

constexpr std::uint16_t pe32PlusMagic = 0x20B;
constexpr std::size_t imageBaseOffset = 24; // in the optional header, 8 bytes
constexpr std::size_t sectionHeaderBytes = 40;
constexpr std::uint32_t resourceDirectory = 2;

std::optional<std::uint32_t> littleEndian(ByteView bytes, std::size_t at, std::size_t width) {
    if (at > bytes.size() || bytes.size() - at < width) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    for (std::size_t index = width; index-- > 0;) {
        value = (value << 8) | bytes[at + index];
    }
    return value;
}

struct Headers {
    std::size_t optionalHeader = 0;
    std::size_t size = 0;
    std::size_t sectionTable = 0;
    std::uint32_t sectionCount = 0;
    std::uint32_t resourceRva = 0;
};

std::optional<Headers> readHeaders(ByteView bytes) {
    const auto peHeader = littleEndian(bytes, 0x3C, 4);
    const auto signature = peHeader ? littleEndian(bytes, *peHeader, 4) : std::nullopt;
    if (!signature || *signature != 0x00004550) {
        return std::nullopt;
    }
    Headers headers;
    headers.optionalHeader = *peHeader + 24;
    const auto magic = littleEndian(bytes, headers.optionalHeader, 2);
    const auto sections = littleEndian(bytes, *peHeader + 6, 2);
    const auto optionalSize = littleEndian(bytes, *peHeader + 20, 2);
    const auto size = littleEndian(bytes, headers.optionalHeader + 60, 4);
    const auto directories = littleEndian(bytes, headers.optionalHeader + 108, 4);
    if (!magic || *magic != pe32PlusMagic || !sections || !optionalSize ||
        *optionalSize < 112 + 8 * (resourceDirectory + 1) || !size || !directories ||
        *directories <= resourceDirectory || *size > bytes.size()) {
        return std::nullopt;
    }
    headers.size = *size;
    headers.sectionCount = *sections;
    headers.sectionTable = headers.optionalHeader + *optionalSize;
    const auto resources =
        littleEndian(bytes, headers.optionalHeader + 112 + 8 * resourceDirectory, 4);
    if (headers.sectionTable + sectionHeaderBytes * headers.sectionCount > headers.size ||
        !resources || *resources == 0) {
        return std::nullopt;
    }
    headers.resourceRva = *resources;
    return headers;
}

bool sameHeaders(ByteView image, ByteView file, const Headers& headers) {
    const std::size_t imageBase = headers.optionalHeader + imageBaseOffset;
    return image.size() >= headers.size &&
           std::ranges::equal(image.first(imageBase), file.first(imageBase)) &&
           std::ranges::equal(image.subspan(imageBase + 8, headers.size - imageBase - 8),
                              file.subspan(imageBase + 8, headers.size - imageBase - 8));
}

// The section that holds the resource directory, as it lies in the image and in the file.
bool sameResourceSection(ByteView image, ByteView file, const Headers& headers) {
    for (std::uint32_t index = 0; index < headers.sectionCount; ++index) {
        const std::size_t entry = headers.sectionTable + sectionHeaderBytes * index;
        const std::uint32_t virtualSize = *littleEndian(file, entry + 8, 4);
        const std::uint32_t address = *littleEndian(file, entry + 12, 4);
        const std::uint32_t rawSize = *littleEndian(file, entry + 16, 4);
        const std::uint32_t rawOffset = *littleEndian(file, entry + 20, 4);
        const std::size_t length = std::min(virtualSize, rawSize);
        if (headers.resourceRva < address || headers.resourceRva - address >= length) {
            continue;
        }
        return rawOffset <= file.size() && file.size() - rawOffset >= length &&
               address <= image.size() && image.size() - address >= length &&
               std::ranges::equal(image.subspan(address, length), file.subspan(rawOffset, length));
    }
    return false;
}

} // namespace

pellarin::ByteView runningImage() {
    const auto* base = reinterpret_cast<const std::uint8_t*>(GetModuleHandleW(nullptr));
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
    return {base, nt->OptionalHeader.SizeOfImage};
}

bool isImageOfFile(pellarin::ByteView image, pellarin::ByteView file) {
    const std::optional<Headers> headers = readHeaders(file);
    return headers && sameHeaders(image, file, *headers) &&
           sameResourceSection(image, file, *headers);
}

} // namespace setup
