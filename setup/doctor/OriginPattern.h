// An allowed_origins entry as Chromium's URLPattern (extensions/common/url_pattern.cc) parses it
// with only the chrome-extension scheme valid, and the test the manifest loader adds: a pattern
// that matches every URL or every host is refused.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace setup::doctor {

struct OriginPattern {
    bool anyScheme = false; // "*": valid, but limited to http and https, so it matches nothing here
    std::string host;       // canonical: ASCII letters in lower case
};

// The pattern, or nothing when Chromium refuses the entry and with it the whole manifest.
std::optional<OriginPattern> parseOriginPattern(std::string_view text);

// URLPattern::MatchesSecurityOrigin for an extension origin "chrome-extension://<id>/": the
// scheme and the host count (the host's trailing dots aside), the pattern's path does not.
bool matchesOrigin(const OriginPattern& pattern, std::string_view origin);

} // namespace setup::doctor
