#include "setup/resources/HostPayload.h"

#include "lib/system/Sha256.h"
#include "lib/system/WindowsCompat.h"
#include "setup/ExpectedHostDigest.h"
#include "setup/ui/Localization.h"

namespace setup {

std::string_view embeddedHostDigest() {
    return expectedHostDigest;
}

pellarin::Bytes hostPayload() {
    constexpr DWORD largestPayload = 33554431;
    const HMODULE self = GetModuleHandleW(nullptr);
    const HRSRC resource = FindResourceW(self, MAKEINTRESOURCEW(hostPayloadResource), RT_RCDATA);
    require(resource != nullptr, texts::updateFailure);
    const DWORD size = SizeofResource(self, resource);
    const HGLOBAL loaded = LoadResource(self, resource);
    const void* data = loaded != nullptr ? LockResource(loaded) : nullptr;
    require(data != nullptr && size >= 1 && size <= largestPayload, texts::updateFailure);
    const auto* first = static_cast<const std::uint8_t*>(data);
    pellarin::Bytes payload(first, first + size);
    const std::string digest = pellarin::sha256Hex(payload);
    require(digest.size() == 64 && digest == expectedHostDigest, texts::updateFailure);
    return payload;
}

} // namespace setup
