// Build folders: one per setup build that installed a flavour, named after the setup file's
// digest and proven the bridge's own by the 129-byte marker "bridge.owner" inside.
//
// A build folder appears and goes by one rename each, so that a crash or a power cut at any point
// leaves either a complete step or a folder under a name the setup owns by its pattern: a new one
// is made as installFolder\new-<12 hex> with its marker written first and then renamed into place;
// one that goes is first renamed to installFolder\old-<12 hex> and emptied afterwards. The next
// run empties and removes what it finds under those names. They are as long as a build folder's
// name, so no path grows.
#pragma once

#include "setup/install/InstallLayout.h"

#include <optional>
#include <string>
#include <vector>

namespace setup {

inline constexpr std::size_t markerBytes = 129;

// The marker: the setup file's digest, a line feed and the embedded host's digest.
std::string markerText(const std::string& setupDigest, const std::string& hostDigest);

// True only for installFolder\<16 hex> holding a well-formed marker that names that folder.
bool isOwnedBuildFolder(const InstallLayout& layout, const std::wstring& path);

// The build folder that a registered manifest path names by this flavour's shape, whether or not
// it exists.
std::optional<std::wstring> registeredBuildFolder(const InstallLayout& layout,
                                                  const std::wstring& manifestPath);

// An owned build folder, or the build folder that Chrome's registration names when it holds
// nothing but files the setup writes (a marker that was deleted or damaged by hand among them).
bool isOwnBuildFolder(const InstallLayout& layout, const std::wstring& path,
                      const std::optional<std::wstring>& registeredManifest);

// True when a registered manifest path names this flavour's manifest in an own build folder.
bool isOwnedRegistration(const InstallLayout& layout, const std::wstring& manifestPath);

// True when a registered manifest path has exactly the shape of this flavour's own registration
// but its build folder does not exist at all: what is left after the program folder was deleted
// by hand. Install takes such a registration over and Uninstall removes it.
bool isStaleRegistration(const InstallLayout& layout, const std::wstring& manifestPath);

// The stage files ("stage-" and 24 lower-case hex) that an interrupted write left in folder.
std::vector<std::wstring> stageFiles(const std::wstring& folder);

// Deletes the stage files of folder; best effort.
void removeStageFiles(const std::wstring& folder);

// True when every entry of the folder is a plain file under a name the setup writes (its four
// files and stage files): removeBuildFolder retires such a folder by renaming it.
bool holdsOnlySetupFiles(const InstallLayout& layout, const std::wstring& folder);

// Makes the build folder, with its marker, in one rename. Throws FileFailure, or Failure (foreign
// when someone else's file stands under the new- name), with nothing left behind but what the
// next run removes.
void createBuildFolder(const InstallLayout& layout, const std::wstring& folder,
                       const std::string& marker);

// Retires the folder by one rename (to its own old- name, or another free one where someone else's
// file keeps that) and deletes the known files and any stage files in it, then the folder if that
// emptied it; a folder that holds anything else is emptied of the setup's
// files where it is, its marker last, and stays. The running setup copy is parked first. Throws
// Failure: foreign for a known name that is not a plain file, update failure for a step that
// failed; a folder that was retired but not emptied is finished by the next run.
void removeBuildFolder(const InstallLayout& layout, const std::wstring& folder);

// Empties and removes what earlier runs or other hands left of build folders: the folders under
// the new- and old- names, the build folder of this run's build (buildFolder) when it holds nothing
// or only stage files, and then installFolder when that left it empty. Never fails, and anything
// but the setup's own files stays.
void removeLeftBuildFolders(const InstallLayout& layout, const std::wstring& buildFolder) noexcept;

} // namespace setup
