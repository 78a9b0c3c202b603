// trust-test-ca CA.der: adds the build tree's test CA to the current user's Root store of the
// Wine prefix, so that WinVerifyTrust accepts files signed with the test certificate.
#include <windows.h>

#include <fstream>
#include <iterator>
#include <vector>
#include <wincrypt.h>

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        return 64;
    }
    std::ifstream file(argv[1], std::ios::binary);
    const std::vector<char> der((std::istreambuf_iterator<char>(file)),
                                std::istreambuf_iterator<char>());
    if (der.empty()) {
        return 1;
    }
    const HCERTSTORE store =
        CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER, L"Root");
    if (store == nullptr) {
        return 1;
    }
    const BOOL added = CertAddEncodedCertificateToStore(
        store, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()),
        static_cast<DWORD>(der.size()), CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
    CertCloseStore(store, 0);
    return added ? 0 : 1;
}
