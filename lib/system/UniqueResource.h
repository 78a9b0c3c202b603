// Owners of Windows resources (the files layer's, lent to the system helpers below it): one
// move-only template closes each resource exactly once, and a traits type per kind says which
// value means "none" and which call closes it.
#pragma once

#include <utility>

struct HKEY__;

namespace pellarin::files {

template <typename Traits> class UniqueResource {
public:
    using Value = typename Traits::Value;

    UniqueResource() = default;
    explicit UniqueResource(Value value) : value_(value) {}
    UniqueResource(UniqueResource&& other) noexcept : value_(other.release()) {}
    UniqueResource& operator=(UniqueResource&& other) noexcept {
        if (this != &other) {
            reset(other.release());
        }
        return *this;
    }
    UniqueResource(const UniqueResource&) = delete;
    UniqueResource& operator=(const UniqueResource&) = delete;
    ~UniqueResource() { reset(); }

    Value get() const { return value_; }
    bool valid() const { return Traits::isValid(value_); }
    explicit operator bool() const { return valid(); }

    // Closes a real resource and keeps the new one.
    void reset(Value value = Traits::none()) {
        const Value old = std::exchange(value_, value);
        if (Traits::isValid(old) && old != value) {
            Traits::close(old);
        }
    }
    Value release() { return std::exchange(value_, Traits::none()); }
    // Closes what it holds and lends its slot to a call that hands out a new resource.
    Value* put() {
        reset();
        return &value_;
    }

private:
    Value value_ = Traits::none();
};

namespace resource {

void closeHandle(void* handle);
void closeSearch(void* handle);
void closeKey(HKEY__* key);
void freeLocalMemory(void* memory);
void freeTaskMemory(void* memory);

inline void* invalidHandleValue() {
    return reinterpret_cast<void*>(~static_cast<unsigned long long>(0));
}

// Win32 calls report a failed handle as NULL or as INVALID_HANDLE_VALUE, so both mean "none".
struct HandleTraits {
    using Value = void*;
    static Value none() { return invalidHandleValue(); }
    static bool isValid(Value value) { return value != nullptr && value != invalidHandleValue(); }
    static void close(Value value) { closeHandle(value); }
};

// FindFirstFileExW handles are closed with FindClose, not CloseHandle.
struct SearchTraits {
    using Value = void*;
    static Value none() { return invalidHandleValue(); }
    static bool isValid(Value value) { return value != nullptr && value != invalidHandleValue(); }
    static void close(Value value) { closeSearch(value); }
};

struct KeyTraits {
    using Value = HKEY__*;
    static Value none() { return nullptr; }
    static bool isValid(Value value) { return value != nullptr; }
    static void close(Value value) { closeKey(value); }
};

template <typename T, void (*free)(void*)> struct MemoryTraits {
    using Value = T*;
    static Value none() { return nullptr; }
    static bool isValid(Value value) { return value != nullptr; }
    static void close(Value value) { free(value); }
};

} // namespace resource

using UniqueHandle = UniqueResource<resource::HandleTraits>;
using UniqueSearchHandle = UniqueResource<resource::SearchTraits>;
using UniqueKey = UniqueResource<resource::KeyTraits>;
// Memory that the security and shell functions hand out for LocalFree.
template <typename T = void>
using UniqueLocalMemory = UniqueResource<resource::MemoryTraits<T, resource::freeLocalMemory>>;
// Memory that COM and the known-folder functions hand out for CoTaskMemFree.
template <typename T = void>
using UniqueTaskMemory = UniqueResource<resource::MemoryTraits<T, resource::freeTaskMemory>>;

} // namespace pellarin::files
