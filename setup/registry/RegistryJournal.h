// Registry changes that can be taken back: each change is recorded before it is made, and a
// journal that is not committed restores every recorded value, newest first.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace setup {

class RegistryJournal {
public:
    struct Record {
        std::wstring key;
        std::wstring valueName;
        std::optional<std::wstring> previous;
    };

    RegistryJournal() = default;
    RegistryJournal(const RegistryJournal&) = delete;
    RegistryJournal& operator=(const RegistryJournal&) = delete;
    // Rolls back unless committed; never throws.
    ~RegistryJournal();

    // Brings the value to the wanted state (none deletes it); a value that already is in that
    // state is neither written nor recorded. Throws Failure.
    void set(const std::wstring& key, const std::wstring& valueName,
             const std::optional<std::wstring>& wanted);
    // Keeps every change: each changed key is flushed to disk, then the records are forgotten, so
    // that what follows a commit (files deleted, success reported) never outlives the change in a
    // power cut. Throws Failure when a flush fails, and the records stay for the rollback.
    void commit();

    const std::vector<Record>& records() const noexcept { return records_; }

private:
    std::vector<Record> records_;
};

} // namespace setup
