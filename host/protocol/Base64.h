// Strict Base64 (standard alphabet, "=" padding, no white space) for clip bytes.
#pragma once

#include "lib/Bytes.h"

#include <optional>
#include <string>
#include <string_view>

namespace pellarin {

// Nothing when the text is not strict Base64. The spare bits of the last character are not
// checked, so a non-canonical last character decodes like its canonical form.
std::optional<Bytes> decodeBase64(std::string_view text);

// The same decoding, written over the text's own storage: on success the string holds the bytes,
// on failure its content is unspecified. A 16 MiB clip then needs no second buffer.
bool decodeBase64InPlace(std::string& text);

} // namespace pellarin
