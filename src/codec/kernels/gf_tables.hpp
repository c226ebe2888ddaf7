// The tables of the GF(2^8) multiply-add kernels (Kernels::gf_mul_add),
// one entry per constant c, made at compile time from gf_mul:
//
// - nibble products: c times each value of a low nibble and of a high
//   nibble, 16 bytes each; c * x is low[x & 15] ^ high[x >> 4], since
//   multiplying by c is linear over GF(2). A byte shuffle (PSHUFB, TBL)
//   looks up 16 or more bytes at once; the portable kernel, one byte.
// - bit matrices: multiplying by c as the 8x8 matrix over GF(2) that
//   GFNI's affine instruction takes, for the field's polynomial 0x11D
//   (GFNI's own multiply knows only 0x11B).
#pragma once

#include "../gf256_field.hpp"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace tarnwick::detail {

struct GfNibbleProducts {
    std::array<std::uint8_t, 16> low, high;
};

alignas(64) inline constexpr std::array<GfNibbleProducts, 256> gf_nibble_products = [] {
    std::array<GfNibbleProducts, 256> tables{};
    for (unsigned c = 0; c < 256; ++c)
        for (unsigned x = 0; x < 16; ++x) {
            const auto factor = static_cast<std::uint8_t>(c);
            tables[c].low[x] = gf_mul(factor, static_cast<std::uint8_t>(x));
            tables[c].high[x] = gf_mul(factor, static_cast<std::uint8_t>(x << 4u));
        }
    return tables;
}();

// The contract of Kernels::gf_mul_add, one byte at a time through the
// nibble products: the portable kernel, and the SIMD kernels' runs shorter
// than a vector.
inline void gf_mul_add_by_nibbles(const std::uint8_t* src, std::size_t len,
                                  std::uint8_t* const* dst, const std::uint8_t* c,
                                  std::size_t rows) {
    for (std::size_t k = 0; k < rows; ++k) {
        const GfNibbleProducts& t = gf_nibble_products[c[k]];
        for (std::size_t i = 0; i < len; ++i)
            dst[k][i] ^= static_cast<std::uint8_t>(t.low[src[i] & 15u] ^ t.high[src[i] >> 4u]);
    }
}

// The affine instruction makes bit i of each result byte the parity of the
// source byte ANDed with byte 7 - i of the matrix. Bit i of c * x is the
// sum over the set bits j of x of bit i of c * 2^j, so byte 7 - i holds
// those bits i, at bit j.
constexpr std::uint64_t gf_bit_matrix(std::uint8_t c) {
    std::uint64_t matrix = 0;
    for (unsigned i = 0; i < 8; ++i)
        for (unsigned j = 0; j < 8; ++j) {
            const unsigned bit = gf_mul(c, static_cast<std::uint8_t>(1u << j)) >> i & 1u;
            matrix |= std::uint64_t{bit} << (8 * (7 - i) + j);
        }
    return matrix;
}

inline constexpr std::array<std::uint64_t, 256> gf_bit_matrices = [] {
    std::array<std::uint64_t, 256> matrices{};
    for (unsigned c = 0; c < 256; ++c)
        matrices[c] = gf_bit_matrix(static_cast<std::uint8_t>(c));
    return matrices;
}();

// The affine instruction on one byte, as its definition reads, to check
// the matrices here where no CPU needs to have it.
constexpr std::uint8_t affine_byte(std::uint64_t matrix, std::uint8_t x) {
    unsigned result = 0;
    for (unsigned i = 0; i < 8; ++i) {
        const unsigned row = matrix >> (8 * (7 - i)) & 0xFFu;
        result |= static_cast<unsigned>(std::popcount(row & x) & 1) << i;
    }
    return static_cast<std::uint8_t>(result);
}

constexpr bool matrices_multiply(unsigned c) {
    for (unsigned x = 0; x < 256; ++x)
        if (affine_byte(gf_bit_matrices[c], static_cast<std::uint8_t>(x)) !=
            gf_mul(static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(x)))
            return false;
    return true;
}
static_assert(matrices_multiply(0x00) && matrices_multiply(0x01) && matrices_multiply(0x02) &&
              matrices_multiply(0x8E) && matrices_multiply(0xFF));

} // namespace tarnwick::detail
