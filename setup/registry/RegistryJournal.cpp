#include "setup/registry/RegistryJournal.h"

#include "setup/registry/Registry.h"

#include <set>

namespace setup {

RegistryJournal::~RegistryJournal() {
    for (auto record = records_.rbegin(); record != records_.rend(); ++record) {
        try {
            writeUserString(record->key, record->valueName, record->previous);
        } catch (...) {
            // The failure that started the rollback is the one the user must see; go on with
            // the remaining records.
        }
    }
}

void RegistryJournal::set(const std::wstring& key, const std::wstring& valueName,
                          const std::optional<std::wstring>& wanted) {
    std::optional<std::wstring> current = readUserString(key, valueName);
    if (current == wanted) {
        return;
    }
    records_.push_back({key, valueName, std::move(current)});
    writeUserString(key, valueName, wanted);
}

void RegistryJournal::commit() {
    std::set<std::wstring> flushed;
    for (const Record& record : records_) {
        if (flushed.insert(record.key).second) {
            flushUserKey(record.key);
        }
    }
    records_.clear();
}

} // namespace setup
