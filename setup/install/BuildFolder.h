// Build folders: one per setup build that installed a flavour, named after the setup file's
// digest and proven the bridge's own by the 129-byte marker "bridge.owner" inside.
#pragma once

#include "setup/install/InstallLayout.h"

#include <string>

namespace setup {

inline constexpr std::size_t markerBytes = 129;

// The marker: the setup file's digest, a line feed and the embedded host's digest.
std::string markerText(const std::string& setupDigest, const std::string& hostDigest);

// True only for installFolder\<16 hex> holding a well-formed marker that names that folder.
bool isOwnedBuildFolder(const InstallLayout& layout, const std::wstring& path);

// True when a registered manifest path names this flavour's manifest in an owned build folder.
bool isOwnedRegistration(const InstallLayout& layout, const std::wstring& manifestPath);

// True when a registered manifest path has exactly the shape of this flavour's own registration
// but its build folder does not exist at all: what is left after the program folder was deleted
// by hand. Install takes such a registration over and Uninstall removes it.
bool isStaleRegistration(const InstallLayout& layout, const std::wstring& manifestPath);

// Deletes the stage files ("stage-" and 24 lower-case hex) that an interrupted write left in
// folder; best effort.
void removeStageFiles(const std::wstring& folder);

// Deletes the known files and any stage files, "bridge.owner" last so that an interrupted
// removal leaves a folder the next run still recognises (the running setup copy is parked),
// then the folder if that emptied it. Throws Failure: foreign for a known name that is not a
// plain file, update failure for a file that could not be deleted.
void removeBuildFolder(const InstallLayout& layout, const std::wstring& folder);

} // namespace setup
