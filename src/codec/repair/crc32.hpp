// CRC-32 as IEEE 802.3, zlib and PNG compute it: the reflected polynomial
// 0xEDB88320, the register started at and finished with all bits set.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace tarnwick::detail {

constexpr std::array<std::uint32_t, 256> make_crc32_table() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1u) ? 0xEDB88320u ^ (c >> 1u) : c >> 1u;
        table[n] = c;
    }
    return table;
}

inline constexpr std::array<std::uint32_t, 256> crc32_table = make_crc32_table();

// The CRC-32 of the bytes that gave `crc` followed by `bytes`: crc32(b)
// of a whole, crc32(b2, crc32(b1)) of b1 then b2. crc32({}) is 0.
constexpr std::uint32_t crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc = 0) {
    std::uint32_t c = ~crc;
    for (const std::uint8_t b : bytes)
        c = crc32_table[(c ^ b) & 0xFFu] ^ (c >> 8u);
    return ~c;
}

} // namespace tarnwick::detail
