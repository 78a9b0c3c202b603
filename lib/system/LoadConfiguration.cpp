// The load configuration of a shipped program. Its DependentLoadFlags make Windows take the DLLs
// that the imports pull in at start from System32 only, before the first statement runs; without
// it the program's own folder (often Downloads) is searched first. GNU ld links the structure but
// leaves the header's directory entry empty: tools/set_load_configuration.py points it here after
// the link.
#include <cstddef>
#include <cstdint>

namespace pellarin {

// IMAGE_LOAD_CONFIG_DIRECTORY64 as the current loader reads it (0x140 bytes, up to
// GuardMemcpyFunctionPointer); only the size and the flags are set.
struct LoadConfiguration64 {
    std::uint32_t size;
    std::uint8_t beforeFlags[0x4A];
    std::uint16_t dependentLoadFlags;
    std::uint8_t afterFlags[0xF0];
};
static_assert(offsetof(LoadConfiguration64, dependentLoadFlags) == 0x4E);
static_assert(sizeof(LoadConfiguration64) == 0x140);

inline constexpr std::uint16_t loadLibrarySearchSystem32 = 0x800;

} // namespace pellarin

// The name under which linkers and the tool find the structure.
extern "C" alignas(8) const pellarin::LoadConfiguration64 _load_config_used{
    sizeof(pellarin::LoadConfiguration64), {}, pellarin::loadLibrarySearchSystem32, {}};
