// CRC-32 by the ARMv8 CRC32 instructions, eight bytes at a time. These
// are the IEEE polynomial's (CRC32X and the like; CRC32CX is CRC-32C's),
// reflected, with no inversion of their own. The file alone is compiled for
// them (src/CMakeLists.txt); the CPU probe calls it only where they are.
#if defined(__aarch64__)

#include "kernels/crc32_kernels.hpp"

#include <arm_acle.h>
#include <cstring>

namespace tarnwick::detail {

std::uint32_t crc32_armv8(const std::uint8_t* in, std::size_t len, std::uint32_t crc) {
    std::uint32_t c = ~crc;
    for (; len >= 8; in += 8, len -= 8) {
        std::uint64_t word;
        std::memcpy(&word, in, 8); // little-endian, as the instruction takes it
        c = __crc32d(c, word);
    }
    for (; len > 0; ++in, --len)
        c = __crc32b(c, *in);
    return ~c;
}

} // namespace tarnwick::detail

#endif
