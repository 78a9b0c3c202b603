/*
 * Reads standard input one blocking call at a time; a missing handle, a failed read and a finished
 * input all come back as 0.
 */
#include "host/protocol/StdinReader.h"

#include "lib/system/WindowsCompat.h"

#include <algorithm>

namespace pellarin {

std::size_t readStandardInput(char* buffer, std::size_t capacity) {
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    if (input == nullptr || input == INVALID_HANDLE_VALUE) {
        return 0;
    }
    // ReadFile counts in a DWORD, so larger capacities are cut to 0x7FFFFFFF before the narrowing
    // cast.
    const auto request = static_cast<DWORD>(std::min<std::size_t>(capacity, 0x7FFFFFFF));
    DWORD received = 0;
    if (!ReadFile(input, buffer, request, &received, nullptr)) {
        return 0;
    }
    return received;
}

} // namespace pellarin
