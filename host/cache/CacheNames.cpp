#include "host/cache/CacheNames.h"

#include <algorithm>

namespace pellarin {
namespace {

bool isLowerHex(std::string_view text, std::size_t length) {
    return text.size() == length && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

} // namespace

std::wstring_view productFolderFor(std::wstring_view modulePath, std::uint32_t returnedUnits) {
    const bool complete = returnedUnits >= 1 && returnedUnits < modulePathBufferUnits &&
                          returnedUnits == modulePath.size();
    return complete && modulePath.ends_with(qaHostFileSuffix) ? qaProductFolderName
                                                              : productFolderName;
}

bool isEntryName(std::string_view name) {
    return isLowerHex(name, 32);
}

bool isTemporaryName(std::string_view name) {
    return name.starts_with(temporaryPrefix) && isLowerHex(name.substr(temporaryPrefix.size()), 16);
}

bool isDoomedName(std::string_view name) {
    if (!name.starts_with(doomedPrefix)) {
        return false;
    }
    const std::string_view rest = name.substr(doomedPrefix.size());
    return isEntryName(rest) || isTemporaryName(rest);
}

} // namespace pellarin
