// CRC-32 by slicing: t[k][b] is the register of byte b followed by k zero
// bytes, so the register after a block of n bytes is the sum of each
// byte's entry for the bytes after it, the first four bytes taken with the
// register added in.
#include "crc32_rule.hpp"
#include "kernels/crc32_kernels.hpp"

namespace tarnwick::detail {
namespace {

constexpr std::size_t slices = 16;

using SliceTables = std::array<std::array<std::uint32_t, 256>, slices>;

constexpr SliceTables make_slice_tables() {
    SliceTables t{};
    t[0] = crc32_table;
    for (std::size_t k = 1; k < slices; ++k)
        for (std::size_t b = 0; b < 256; ++b)
            t[k][b] = (t[k - 1][b] >> 8u) ^ crc32_table[t[k - 1][b] & 0xFFu];
    return t;
}

constexpr SliceTables slice_tables = make_slice_tables();

// Byte 0x5A and 15 zero bytes from a register of 0.
static_assert(slice_tables[15][0x5A] ==
              ~crc32_bytewise(std::array<std::uint8_t, 16>{0x5A}, ~std::uint32_t{0}));

std::uint32_t load_le32(const std::uint8_t* in) {
    return std::uint32_t{in[0]} | std::uint32_t{in[1]} << 8u | std::uint32_t{in[2]} << 16u |
           std::uint32_t{in[3]} << 24u;
}

// The register `c` after the n bytes at `in`.
template <std::size_t n> std::uint32_t slice(const std::uint8_t* in, std::uint32_t c) {
    c ^= load_le32(in);
    std::uint32_t next = 0;
    for (std::size_t k = 0; k < 4; ++k)
        next ^= slice_tables[n - 1 - k][(c >> (8 * k)) & 0xFFu];
    for (std::size_t k = 4; k < n; ++k)
        next ^= slice_tables[n - 1 - k][in[k]];
    return next;
}

} // namespace

std::uint32_t crc32_portable(const std::uint8_t* in, std::size_t len, std::uint32_t crc) {
    std::uint32_t c = ~crc;
    for (; len >= 16; in += 16, len -= 16)
        c = slice<16>(in, c);
    if (len >= 8) {
        c = slice<8>(in, c);
        in += 8;
        len -= 8;
    }
    for (; len > 0; ++in, --len)
        c = crc32_table[(c ^ *in) & 0xFFu] ^ (c >> 8u);
    return ~c;
}

} // namespace tarnwick::detail
