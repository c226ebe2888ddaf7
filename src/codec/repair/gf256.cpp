#include "gf256.hpp"

namespace tarnwick::detail {

void gf_mul_add(std::span<std::uint8_t> dst, std::span<const std::uint8_t> src, std::uint8_t c) {
    if (c == 0) return;
    // The row of c's products, so that each byte costs one look-up.
    std::array<std::uint8_t, 256> row;
    for (unsigned v = 0; v < 256; ++v)
        row[v] = gf_mul(c, static_cast<std::uint8_t>(v));
    for (std::size_t i = 0; i < dst.size(); ++i)
        dst[i] ^= row[src[i]];
}

} // namespace tarnwick::detail
