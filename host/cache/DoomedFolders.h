// Folders taken out of the cache under the cache lock, deleted only once the lock is released:
// declared before the lock, this outlives it.
#pragma once

#include "lib/files/Files.h"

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

private:
    std::vector<std::wstring> folders_;
};

} // namespace pellarin
