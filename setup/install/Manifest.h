// Chrome's native messaging manifest for one installed host.
#pragma once

#include <string>

namespace setup {

// The compact JSON document (members sorted by key) and one line feed. Install compares files
// with this text byte for byte, so the same inputs always give the same bytes.
std::string buildManifest(const std::wstring& hostName, const std::wstring& hostPath);

} // namespace setup
