// Folders taken out of the cache under the cache lock, deleted only once the lock is released:
// declared before the lock, this outlives it.
#pragma once

#include "lib/files/Files.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace pellarin {

// Deletes the folder's files, then the folder; true once it is gone. Another host taking the same
// folder apart, or reading a record in it, keeps it for the moment it has the folder listed or a
// file in it open: Windows refuses to remove a folder another program lists without sharing
// deletion (Wine's listings never share it), and one whose deleted file another program still
// has open. Nothing here looks into the folder again after a refusal, since that listing would
// refuse the other host's removal in turn: the caller tries what is left again once its own work
// is done (DoomedFolders::takeLeft).
inline bool removeDoomedFolder(const std::wstring& folder) {
    files::removeTree(folder);
    return files::isMissing(folder);
}

class DoomedFolders {
public:
    DoomedFolders() = default;
    DoomedFolders(const DoomedFolders&) = delete;
    DoomedFolders& operator=(const DoomedFolders&) = delete;
    // What a publish took out: deleted, and once all have been tried, each left tried once more.
    ~DoomedFolders() {
        for (const std::wstring& folder : folders_) {
            if (!removeDoomedFolder(folder)) {
                left_.push_back(folder);
            }
        }
        for (const std::wstring& folder : left_) {
            removeDoomedFolder(folder);
        }
    }

    void add(std::wstring folder) { folders_.push_back(std::move(folder)); }

    // Deletes the folders in turn, asking stop() before each; those it stops before stay doomed
    // for a later sweep. False when it stopped.
    bool removeUntil(const std::function<bool()>& stop) {
        const std::vector<std::wstring> folders = std::move(folders_);
        folders_.clear();
        for (const std::wstring& folder : folders) {
            if (stop()) {
                return false;
            }
            if (!removeDoomedFolder(folder)) {
                left_.push_back(folder);
            }
        }
        return true;
    }

    // The folders removeUntil tried and could not remove, to be tried again by the caller rather
    // than here.
    std::vector<std::wstring> takeLeft() { return std::exchange(left_, {}); }

private:
    std::vector<std::wstring> folders_;
    std::vector<std::wstring> left_;
};

} // namespace pellarin
