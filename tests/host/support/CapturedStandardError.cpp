#include "tests/host/support/CapturedStandardError.h"

#include "lib/system/WindowsCompat.h"

namespace pellarin::testing {

CapturedStandardError::CapturedStandardError()
    : file_(CreateFileW((folder_.path() + L"\\stderr.txt").c_str(), GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                        FILE_ATTRIBUTE_NORMAL, nullptr)),
      previous_(GetStdHandle(STD_ERROR_HANDLE)) {
    SetStdHandle(STD_ERROR_HANDLE, file_.get());
}

CapturedStandardError::~CapturedStandardError() {
    SetStdHandle(STD_ERROR_HANDLE, previous_);
}

std::string CapturedStandardError::text() const {
    const files::UniqueHandle reader(CreateFileW((folder_.path() + L"\\stderr.txt").c_str(),
                                                 GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                                 nullptr));
    std::string out(65536, '\0');
    DWORD read = 0;
    ReadFile(reader.get(), out.data(), static_cast<DWORD>(out.size()), &read, nullptr);
    out.resize(read);
    return out;
}

} // namespace pellarin::testing
