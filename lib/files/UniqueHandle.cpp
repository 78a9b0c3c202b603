#include "lib/files/UniqueHandle.h"

#include "lib/system/WindowsCompat.h"

namespace pellarin::files {

void UniqueHandle::reset(void* handle) {
    void* old = std::exchange(handle_, handle);
    if (old != nullptr && old != invalid() && old != handle) {
        CloseHandle(old);
    }
}

} // namespace pellarin::files
