#include "host/protocol/StdinReader.h"

#include "lib/system/Pipe.h"
#include "lib/system/WindowsCompat.h"

#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace pellarin {
namespace {

// Puts a pipe's read end in place of standard input for one test, and restores it afterwards.
class PipedStandardInput {
public:
    PipedStandardInput() : saved_(GetStdHandle(STD_INPUT_HANDLE)) {
        std::optional<Pipe> pipe = createPipe(false);
        EXPECT_TRUE(pipe.has_value());
        if (pipe) {
            pipe_ = std::move(*pipe);
        }
        SetStdHandle(STD_INPUT_HANDLE, pipe_.readEnd.get());
    }
    ~PipedStandardInput() { SetStdHandle(STD_INPUT_HANDLE, saved_); }
    PipedStandardInput(const PipedStandardInput&) = delete;
    PipedStandardInput& operator=(const PipedStandardInput&) = delete;

    void write(const std::string& bytes) {
        DWORD written = 0;
        ASSERT_TRUE(WriteFile(pipe_.writeEnd.get(), bytes.data(), static_cast<DWORD>(bytes.size()),
                              &written, nullptr));
        ASSERT_EQ(written, bytes.size());
    }
    void closeWriter() { pipe_.writeEnd.reset(); }

private:
    HANDLE saved_;
    Pipe pipe_;
};

TEST(StdinReader, ReadsRawBytesUntilTheWriterCloses) {
    PipedStandardInput input;
    const std::string bytes("\x02\x00\x00\x00{}\n\r\n\x1A", 10); // no newline translation
    input.write(bytes);
    input.closeWriter();
    char buffer[64];
    ASSERT_EQ(readStandardInput(buffer, sizeof buffer), bytes.size());
    EXPECT_EQ(std::string(buffer, bytes.size()), bytes);
    // A closed Windows pipe fails the read (error 109): that is the end of input.
    EXPECT_EQ(readStandardInput(buffer, sizeof buffer), 0u);
}

TEST(StdinReader, EndsInputWithoutAStandardInput) {
    const HANDLE saved = GetStdHandle(STD_INPUT_HANDLE);
    SetStdHandle(STD_INPUT_HANDLE, INVALID_HANDLE_VALUE);
    char buffer[8];
    EXPECT_EQ(readStandardInput(buffer, sizeof buffer), 0u);
    SetStdHandle(STD_INPUT_HANDLE, saved);
}

} // namespace
} // namespace pellarin
