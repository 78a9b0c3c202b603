#include "setup/trust/Signature.h"

#include "lib/system/Sha256.h"
#include "lib/system/SystemLibrary.h"
#include "lib/system/WindowsCompat.h"
#include "setup/PinnedSigners.h"
#include "setup/trust/HeldFile.h"
#include "setup/ui/Localization.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <softpub.h>
#include <wintrust.h>

#ifndef WTD_CACHE_ONLY_URL_RETRIEVAL
#define WTD_CACHE_ONLY_URL_RETRIEVAL 0x00001000
#endif

namespace setup {
namespace {

// The signer's leaf certificate from a verification that is still open, as SHA-256 text; empty
// when the provider names none.
std::string leafDigest(HANDLE state) {
    static const auto providerData =
        pellarin::systemFunction<decltype(&WTHelperProvDataFromStateData)>(
            L"wintrust.dll", "WTHelperProvDataFromStateData");
    static const auto signerFromChain =
        pellarin::systemFunction<decltype(&WTHelperGetProvSignerFromChain)>(
            L"wintrust.dll", "WTHelperGetProvSignerFromChain");
    if (providerData == nullptr || signerFromChain == nullptr) {
        return {};
    }
    CRYPT_PROVIDER_DATA* const provider = providerData(state);
    const CRYPT_PROVIDER_SGNR* const signer =
        provider != nullptr ? signerFromChain(provider, 0, FALSE, 0) : nullptr;
    if (signer == nullptr || signer->csCertChain == 0 || signer->pasCertChain == nullptr ||
        signer->pasCertChain[0].pCert == nullptr) {
        return {};
    }
    const CERT_CONTEXT& leaf = *signer->pasCertChain[0].pCert;
    return pellarin::sha256Hex({leaf.pbCertEncoded, leaf.cbCertEncoded});
}

// Verifies the file and returns its signer's leaf digest (empty when Windows names none); throws
// Failure (signature not trusted) when Windows does not trust the file.
std::string verifiedSigner(const HeldFile& file) {
    static const auto winVerifyTrust =
        pellarin::systemFunction<decltype(&WinVerifyTrust)>(L"wintrust.dll", "WinVerifyTrust");
    require(winVerifyTrust != nullptr, texts::signatureNotTrusted);

    // The path only names the file; its bytes are read through the handle.
    WINTRUST_FILE_INFO info{};
    info.cbStruct = sizeof info;
    info.pcwszFilePath = file.path().c_str();
    info.hFile = file.handle();

    WINTRUST_DATA data{};
    data.cbStruct = sizeof data;
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_NONE;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &info;
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    data.dwProvFlags = WTD_CACHE_ONLY_URL_RETRIEVAL;

    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    const LONG result = winVerifyTrust(nullptr, &action, &data);
    std::string signer = result == 0 ? leafDigest(data.hWVTStateData) : std::string();
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    winVerifyTrust(nullptr, &action, &data);
    require(result == 0, texts::signatureNotTrusted);
    return signer;
}

} // namespace

void verifySignature(const HeldFile& file) {
    verifiedSigner(file);
}

void verifyPinnedSignature(const HeldFile& file) {
    require(isPinnedSigner(verifiedSigner(file)), texts::signatureNotTrusted);
}

bool isPinnedSigner(std::string_view digest) {
    return !digest.empty() &&
           std::ranges::find(pinnedSignerDigests, digest) != std::end(pinnedSignerDigests);
}

} // namespace setup
