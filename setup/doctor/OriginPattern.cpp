#include "setup/doctor/OriginPattern.h"

#include "lib/text/Hex.h"

namespace setup::doctor {
namespace {

constexpr std::string_view extensionScheme = "chrome-extension";
constexpr std::string_view schemeSeparator = "://";

// What net::CanonicalizeHost refuses (measured with Chromium): control characters and these
// ASCII marks; a space, other marks and non-ASCII letters are escaped or converted instead.
bool isRefusedInHost(unsigned char c) {
    return c < 0x20 || c == 0x7F ||
           std::string_view("#%/:<>?@[\\]^|").find(static_cast<char>(c)) != std::string_view::npos;
}

// Percent escapes are decoded first; one without two hex digits is refused.
std::optional<std::string> canonicalHost(std::string_view host) {
    std::string canonical;
    for (std::size_t i = 0; i < host.size(); ++i) {
        char c = host[i];
        if (c == '%') {
            const int high = i + 2 < host.size() ? pellarin::hexDigitValue(host[i + 1]) : -1;
            const int low = high >= 0 ? pellarin::hexDigitValue(host[i + 2]) : -1;
            if (low < 0) {
                return std::nullopt;
            }
            c = static_cast<char>(high * 16 + low);
            i += 2;
        }
        const auto byte = static_cast<unsigned char>(c);
        if (isRefusedInHost(byte)) {
            return std::nullopt;
        }
        canonical += byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a') : c;
    }
    return canonical;
}

// An IPv6 literal in brackets: a valid pattern that never names an extension.
bool isAddressLiteral(std::string_view host) {
    return host.size() > 2 && host.front() == '[' && host.back() == ']' &&
           host.substr(1, host.size() - 2).find_first_not_of("0123456789abcdefABCDEF:.") ==
               std::string_view::npos;
}

std::string_view withoutTrailingDots(std::string_view host) {
    while (host.ends_with('.')) {
        host.remove_suffix(1);
    }
    return host;
}

} // namespace

std::optional<OriginPattern> parseOriginPattern(std::string_view text) {
    if (text == "<all_urls>") {
        return std::nullopt; // valid for URLPattern, too broad for a manifest
    }
    const std::size_t schemeEnd = text.find(schemeSeparator);
    if (schemeEnd == std::string_view::npos) {
        return std::nullopt; // no separator, or ':' alone after a standard scheme
    }
    const std::string_view scheme = text.substr(0, schemeEnd);
    if (scheme != extensionScheme && scheme != "*") {
        return std::nullopt; // schemes are compared as written: "Chrome-Extension" is unknown
    }
    const std::size_t hostStart = schemeEnd + schemeSeparator.size();
    const std::size_t hostEnd = text.find('/', hostStart);
    if (hostStart >= text.size() || hostEnd == hostStart || hostEnd == std::string_view::npos) {
        return std::nullopt; // an empty host, or no path at all
    }
    std::string_view host = text.substr(hostStart, hostEnd - hostStart);
    const std::size_t addressEnd = host.front() == '[' ? host.find(']') : 0;
    if (addressEnd == std::string_view::npos) {
        return std::nullopt;
    }
    if (const std::size_t port = host.find(':', addressEnd); port != std::string_view::npos) {
        // Only "*" is a port of a scheme without a default port.
        if (host.substr(port + 1) != "*") {
            return std::nullopt;
        }
        host = host.substr(0, port);
    }
    // "*" and "*.x" match subdomains, which the manifest loader refuses; any other '*' is invalid.
    if (host.empty() || host.find('*') != std::string_view::npos) {
        return std::nullopt;
    }
    if (host.front() == '[') {
        return isAddressLiteral(host)
                   ? std::optional(OriginPattern{scheme == "*", std::string(host)})
                   : std::nullopt;
    }
    std::optional<std::string> canonical = canonicalHost(host);
    if (!canonical) {
        return std::nullopt;
    }
    return OriginPattern{scheme == "*", std::move(*canonical)};
}

bool matchesOrigin(const OriginPattern& pattern, std::string_view origin) {
    if (pattern.anyScheme) {
        return false;
    }
    const std::optional<OriginPattern> wanted = parseOriginPattern(origin);
    return wanted && withoutTrailingDots(wanted->host) == withoutTrailingDots(pattern.host);
}

} // namespace setup::doctor
