// Authenticode trust of a program file, as Windows judges it for the current user.
#pragma once

#include <string>

namespace setup {

// Returns when Windows trusts the file's signature; throws Failure (signature not trusted)
// otherwise. Revocation is not checked and nothing is fetched from the network.
void verifySignature(const std::wstring& path);

} // namespace setup
