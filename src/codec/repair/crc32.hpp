// CRC-32 as IEEE 802.3, zlib and PNG compute it: the reflected polynomial
// 0xEDB88320, the register started at and finished with all bits set.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace tarnwick::detail {

// Table k gives the CRC of a byte followed by k zero bytes, so that eight
// bytes at a time take eight look-ups and no step from one to the next
// ("slicing by 8"); table 0 is the classic one-byte table.
using Crc32Tables = std::array<std::array<std::uint32_t, 256>, 8>;

constexpr Crc32Tables make_crc32_tables() {
    Crc32Tables tables{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1u) ? 0xEDB88320u ^ (c >> 1u) : c >> 1u;
        tables[0][n] = c;
    }
    for (std::size_t k = 1; k < 8; ++k)
        for (std::uint32_t n = 0; n < 256; ++n)
            tables[k][n] = tables[0][tables[k - 1][n] & 0xFFu] ^ (tables[k - 1][n] >> 8u);
    return tables;
}

inline constexpr Crc32Tables crc32_tables = make_crc32_tables();

// The CRC-32 of the bytes that gave `crc` followed by `bytes`: crc32(b)
// of a whole, crc32(b2, crc32(b1)) of b1 then b2. crc32({}) is 0.
constexpr std::uint32_t crc32(std::span<const std::uint8_t> bytes, std::uint32_t crc = 0) {
    const auto& t = crc32_tables;
    std::uint32_t c = ~crc;
    std::size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        const std::uint32_t low =
            c ^ (std::uint32_t{bytes[i]} | std::uint32_t{bytes[i + 1]} << 8u |
                 std::uint32_t{bytes[i + 2]} << 16u | std::uint32_t{bytes[i + 3]} << 24u);
        c = t[7][low & 0xFFu] ^ t[6][low >> 8u & 0xFFu] ^ t[5][low >> 16u & 0xFFu] ^
            t[4][low >> 24u] ^ t[3][bytes[i + 4]] ^ t[2][bytes[i + 5]] ^ t[1][bytes[i + 6]] ^
            t[0][bytes[i + 7]];
    }
    for (; i < bytes.size(); ++i)
        c = t[0][(c ^ bytes[i]) & 0xFFu] ^ (c >> 8u);
    return ~c;
}

} // namespace tarnwick::detail
