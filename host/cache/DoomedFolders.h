// Folders taken out of the cache under the cache lock, deleted only once the lock is released:
// declared before the lock, this outlives it.
#pragma once

#include "lib/files/Files.h"

#include <functional>
#include <string>
#include <vector>

namespace pellarin {

class DoomedFolders {
public:
    DoomedFolders() = default;
    DoomedFolders(const DoomedFolders&) = delete;
    DoomedFolders& operator=(const DoomedFolders&) = delete;
    ~DoomedFolders() {
        for (const std::wstring& folder : folders_) {
            files::removeTree(folder);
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
            files::removeTree(folder);
        }
        return true;
    }

private:
    std::vector<std::wstring> folders_;
};

} // namespace pellarin
