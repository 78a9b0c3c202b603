// Authenticode trust of a program file, as Windows judges it for the current user.
#pragma once

#include <string_view>

namespace setup {

class HeldFile;

// Returns when Windows trusts the signature of the file read through the held handle; throws
// Failure (signature not trusted) otherwise. Revocation is not checked and nothing is fetched
// from the network.
void verifySignature(const HeldFile& file);

// As verifySignature, and the signer must be one that this build names: any other publisher whom
// Windows trusts is refused with the same text.
void verifyPinnedSignature(const HeldFile& file);

// Whether a signer's leaf certificate (SHA-256 of its DER bytes, lower-case hexadecimal) is one
// that this build names.
bool isPinnedSigner(std::string_view digest);

} // namespace setup
