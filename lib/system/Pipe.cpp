#include "lib/system/Pipe.h"

#include "lib/system/WindowsCompat.h"

namespace pellarin {

std::optional<Pipe> createPipe(bool inheritable, std::uint32_t bufferBytes) {
    SECURITY_ATTRIBUTES attributes{};
    attributes.nLength = sizeof attributes;
    attributes.bInheritHandle = inheritable ? TRUE : FALSE;
    Pipe pipe;
    if (!CreatePipe(pipe.readEnd.put(), pipe.writeEnd.put(), &attributes, bufferBytes)) {
        return std::nullopt;
    }
    return pipe;
}

} // namespace pellarin
