#include "lib/system/UniqueResource.h"

#include "lib/system/WindowsCompat.h"

#include <objbase.h>

namespace pellarin::files::resource {

void closeHandle(void* handle) {
    CloseHandle(handle);
}

void closeSearch(void* handle) {
    FindClose(handle);
}

void closeKey(HKEY__* key) {
    RegCloseKey(key);
}

void freeLocalMemory(void* memory) {
    LocalFree(memory);
}

void freeTaskMemory(void* memory) {
    CoTaskMemFree(memory);
}

} // namespace pellarin::files::resource
