// JSON as Chromium's own reader (base/json/json_reader.h, json_parser.cc) takes it: a leading
// UTF-8 byte-order mark is skipped, and each of the reader's extensions applies only with its
// option. The doctor reads manifests and policy lists with this reader so that its verdict is
// the browser's; the host and the setup keep the strict reader of lib/json.
#pragma once

#include "lib/json/JsonValue.h"

#include <cstddef>
#include <optional>
#include <string_view>

namespace setup::doctor {

struct ChromiumJsonOptions {
    bool comments = false;          // JSON_ALLOW_COMMENTS: // to the line's end, and /* */
    bool newlinesInStrings = false; // JSON_ALLOW_NEWLINES_IN_STRINGS: raw CR and LF in strings
    bool xEscapes = false;          // JSON_ALLOW_X_ESCAPES: \xHH, one Latin-1 character
    bool trailingCommas = false;    // JSON_ALLOW_TRAILING_COMMAS: one comma before ] or }
};

// JSON_PARSE_CHROMIUM_EXTENSIONS, the default of JSONFileValueDeserializer, through which
// native_messaging_host_manifest.cc loads a manifest.
inline constexpr ChromiumJsonOptions manifestJsonOptions{true, true, true, false};
// What registry_dict.cc passes for a list policy stored as one JSON string.
inline constexpr ChromiumJsonOptions policyJsonOptions{false, false, false, true};

// JSONReader::kAbsoluteMaxDepth. Chromium refuses a document whose arrays and objects nest this
// deep, the outermost counted (measured: 199 levels are read, 200 are not).
inline constexpr std::size_t chromiumJsonMaxDepth = 200;

// The value, or nothing where Chromium's reader fails: invalid UTF-8, an unpaired surrogate, a
// control character in a string, anything after the value but white space (and comments).
std::optional<pellarin::JsonValue> readChromiumJson(std::string_view text,
                                                    ChromiumJsonOptions options);

} // namespace setup::doctor
