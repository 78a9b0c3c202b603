#include "lib/system/UniqueResource.h"

#include "lib/system/Pipe.h"
#include "lib/system/WindowsCompat.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace pellarin::files {
namespace {

std::vector<int> closed;

// -1 is "none", as INVALID_HANDLE_VALUE is for handles; 0 is "none" too, as NULL is.
struct NumberTraits {
    using Value = int;
    static Value none() { return -1; }
    static bool isValid(Value value) { return value > 0; }
    static void close(Value value) { closed.push_back(value); }
};
using UniqueNumber = UniqueResource<NumberTraits>;

TEST(UniqueResource, ClosesEachResourceExactlyOnce) {
    closed.clear();
    {
        UniqueNumber first(1);
        UniqueNumber second(std::move(first));
        EXPECT_FALSE(first);
        EXPECT_EQ(first.get(), -1);
        UniqueNumber& alias = second;
        second = std::move(alias);
        EXPECT_TRUE(closed.empty());

        UniqueNumber third(3);
        third = std::move(second); // 3 goes, 1 moves in
        EXPECT_EQ(closed, std::vector<int>{3});
        third.reset(1); // the same resource again is kept, not closed
        EXPECT_EQ(closed, std::vector<int>{3});

        *third.put() = 4; // put closes 1 before lending the slot
        EXPECT_EQ(closed, (std::vector<int>{3, 1}));
        EXPECT_EQ(UniqueNumber(5).release(), 5);

        const UniqueNumber zero(0);
        EXPECT_FALSE(zero.valid());
    }
    EXPECT_EQ(closed, (std::vector<int>{3, 1, 4}));
}

TEST(UniqueResource, HandlesTreatNullAndInvalidAsNone) {
    for (void* none : {static_cast<void*>(nullptr), INVALID_HANDLE_VALUE}) {
        EXPECT_FALSE(UniqueHandle(none));
        EXPECT_FALSE(UniqueSearchHandle(none));
    }
    EXPECT_EQ(UniqueHandle().get(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(UniqueSearchHandle().get(), INVALID_HANDLE_VALUE);
    EXPECT_EQ(UniqueKey().get(), nullptr);
    EXPECT_EQ(UniqueLocalMemory<>().get(), nullptr);
}

bool isInheritable(const UniqueHandle& handle) {
    DWORD flags = 0;
    return GetHandleInformation(handle.get(), &flags) != 0 && (flags & HANDLE_FLAG_INHERIT) != 0;
}

TEST(Pipe, CarriesBytesAndClosesBothEnds) {
    for (const bool inheritable : {false, true}) {
        std::optional<Pipe> pipe = createPipe(inheritable, 4096);
        ASSERT_TRUE(pipe);
        EXPECT_EQ(isInheritable(pipe->readEnd), inheritable);
        EXPECT_EQ(isInheritable(pipe->writeEnd), inheritable);
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(pipe->writeEnd.get(), "abc", 3, &written, nullptr));
        pipe->writeEnd.reset();
        std::string received(8, '\0');
        DWORD read = 0;
        ASSERT_TRUE(ReadFile(pipe->readEnd.get(), received.data(), 8, &read, nullptr));
        EXPECT_EQ(received.substr(0, read), "abc");
        // With the write end closed, the reader sees the end of the pipe.
        EXPECT_FALSE(ReadFile(pipe->readEnd.get(), received.data(), 8, &read, nullptr));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BROKEN_PIPE));
    }
}

} // namespace
} // namespace pellarin::files
