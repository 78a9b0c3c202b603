// The running program file: its full path, its verified bytes, and whether a path names it.
#pragma once

#include "lib/Bytes.h"

#include <string>

namespace setup {

// Throws Failure (update failure) when the path is unknown or too long for 32768 units.
std::wstring ownPath();

// The running program file's bytes, read through the one handle that its signature was checked
// through; that handle shares reading only, so what is hashed and copied is what was verified.
// The signer must be one the build names, the file must be the running image (its headers and
// resources as mapped) and its version this build's. Throws Failure (signature not trusted;
// update failure when the file cannot be read).
pellarin::Bytes readVerifiedOwnFile();

// True when path is the running program file, whichever path reached it: another drive letter
// for the same folder, a short name or a hard link all name the same file (volume serial number
// and file index). Where either file cannot be opened, the paths are compared as Windows compares
// them (ordinal, ignoring case). Throws Failure as ownPath.
bool isOwnFile(const std::wstring& path);

} // namespace setup
