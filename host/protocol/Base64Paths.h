// The two implementations behind Base64.h, named so that tests, fuzzing and benchmarks can hold
// them against each other; the public functions pick the fastest one the CPU runs.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace pellarin::base64 {

enum class Path { Scalar, Avx2 };

bool cpuHasAvx2();

// The number of bytes written to out, or nothing when the text is not strict Base64. out is
// text.data() itself or has room for text.size() / 4 * 3 + outSlack bytes.
std::optional<std::size_t> decode(Path path, std::string_view text, unsigned char* out);
inline constexpr std::size_t outSlack = 8;

// The AVX2 kernels: whole 32-character blocks only. Each block's 24 bytes go out in one 32-byte
// store, so out must have 8 bytes of room past the last block's output (or be in itself).
bool decodeBlocksAvx2(const unsigned char* in, std::size_t blocks, unsigned char* out);

} // namespace pellarin::base64
