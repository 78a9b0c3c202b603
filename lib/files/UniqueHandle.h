// Owns one Windows handle. Both NULL and INVALID_HANDLE_VALUE mean "no handle", because Win32
// calls use either to report failure. Closed exactly once; move-only.
#pragma once

#include <utility>

namespace pellarin::files {

class UniqueHandle {
public:
    UniqueHandle() = default;
    explicit UniqueHandle(void* handle) : handle_(handle) {}
    UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        if (this != &other) {
            reset(other.release());
        }
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    ~UniqueHandle() { reset(); }

    void* get() const { return handle_; }
    bool valid() const { return handle_ != nullptr && handle_ != invalid(); }
    explicit operator bool() const { return valid(); }

    // Closes a real handle and keeps the new one.
    void reset(void* handle = invalid());
    void* release() { return std::exchange(handle_, invalid()); }

    static void* invalid() { return reinterpret_cast<void*>(~static_cast<unsigned long long>(0)); }

private:
    void* handle_ = invalid();
};

} // namespace pellarin::files
