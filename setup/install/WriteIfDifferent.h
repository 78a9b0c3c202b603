// Brings one installed file to the wanted bytes without ever showing a half-written file: an
// unchanged file is left alone, a changed one is replaced through a stage file beside it.
#pragma once

#include "lib/Bytes.h"

#include <cstdint>
#include <string>

namespace setup {

// Throws Failure (foreign) when the target is not a plain file; a pellarin::files::FileFailure of
// the replacement passes unchanged, after its stage file was deleted where that was possible.
void writeIfDifferent(const std::wstring& target, pellarin::ByteView bytes);

// Writes the bytes to a stage file beside the target and renames it over the target. A
// pellarin::files::FileFailure passes unchanged, after the stage file was deleted where that was
// possible.
void replaceThroughStage(const std::wstring& target, pellarin::ByteView bytes);

// "stage-" and 24 random lower-case hexadecimal characters.
std::wstring makeStageName();

// True when the file can be read within the limit and holds exactly these bytes.
bool fileHolds(const std::wstring& path, pellarin::ByteView bytes, std::uint64_t limit);

} // namespace setup
