// CRC-32 as IEEE 802.3, zlib and PNG compute it: the reflected polynomial
// 0xEDB88320, the register started at and finished with all bits set.
//
// The rule itself, a byte at a time, for compile-time uses and as the
// yardstick of the fast kernels (kernels/crc32_kernels.hpp), and the
// arithmetic that joins the CRCs of two runs of bytes without reading them
// again. crc32() in repair/crc32.hpp runs the kernels.
//
// A CRC register is a polynomial over GF(2) of degree below 32, reflected:
// bit 31 holds the coefficient of x^0, bit 0 that of x^31. Appending a
// bit multiplies the message by x, so appending n zero bits multiplies the
// register by x^n modulo P.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace tarnwick::detail {

// P = x^32 + x^26 + x^23 + ... + 1 (0x104C11DB7), reflected, without x^32.
inline constexpr std::uint32_t crc32_polynomial = 0xEDB88320u;

constexpr std::array<std::uint32_t, 256> make_crc32_table() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int bit = 0; bit < 8; ++bit)
            c = (c & 1u) ? crc32_polynomial ^ (c >> 1u) : c >> 1u;
        table[n] = c;
    }
    return table;
}

inline constexpr std::array<std::uint32_t, 256> crc32_table = make_crc32_table();

// The CRC-32 of the bytes that gave `crc` followed by `bytes`, a byte at a
// time: crc32_bytewise(b) of a whole, crc32_bytewise(b2, crc32_bytewise(b1))
// of b1 then b2. crc32_bytewise({}) is 0.
constexpr std::uint32_t crc32_bytewise(std::span<const std::uint8_t> bytes, std::uint32_t crc = 0) {
    std::uint32_t c = ~crc;
    for (const std::uint8_t b : bytes)
        c = crc32_table[(c ^ b) & 0xFFu] ^ (c >> 8u);
    return ~c;
}

inline constexpr std::uint32_t crc32_one = 1u << 31u; // x^0

// a * b modulo P: b times each term of a, from x^0 up.
constexpr std::uint32_t crc32_multiply(std::uint32_t a, std::uint32_t b) {
    std::uint32_t product = 0;
    // Without branches: the bits of a and b are as good as random.
    for (; a != 0; a <<= 1u) {
        product ^= b & (0u - (a >> 31u));
        b = (b >> 1u) ^ (crc32_polynomial & (0u - (b & 1u))); // b * x
    }
    return product;
}

// crc32_byte_squares[k] = x^(8 * 2^k) modulo P: what appending 2^k zero
// bytes multiplies a register by.
inline constexpr std::array<std::uint32_t, 64> crc32_byte_squares = [] {
    std::array<std::uint32_t, 64> squares{};
    squares[0] = crc32_one >> 8u; // x^8
    for (std::size_t k = 1; k < squares.size(); ++k)
        squares[k] = crc32_multiply(squares[k - 1], squares[k - 1]);
    return squares;
}();

// x^(8 * bytes) modulo P, in one multiplication per set bit of `bytes`.
constexpr std::uint32_t crc32_shift(std::uint64_t bytes) {
    std::uint32_t shift = crc32_one;
    for (std::size_t k = 0; bytes != 0; ++k, bytes >>= 1u)
        if (bytes & 1u) shift = crc32_multiply(shift, crc32_byte_squares[k]);
    return shift;
}

// The CRC-32 of A then B from crc_a = crc32(A), crc_b = crc32(B) and the
// length of B: A's register moved past B's bytes, plus B's. (The
// register's starting and final inversions cancel: the inversion of B's
// start is what A's final inversion, carried past B, adds.)
constexpr std::uint32_t crc32_combine(std::uint32_t crc_a, std::uint32_t crc_b,
                                      std::uint64_t bytes_b) {
    return crc32_multiply(crc32_shift(bytes_b), crc_a) ^ crc_b;
}

// The check value of "123456789", whole and joined from "1234" and "56789".
static_assert(crc32_bytewise(std::array<std::uint8_t, 9>{'1', '2', '3', '4', '5', '6', '7', '8',
                                                         '9'}) == 0xCBF43926u);
static_assert(crc32_combine(crc32_bytewise(std::array<std::uint8_t, 4>{'1', '2', '3', '4'}),
                            crc32_bytewise(std::array<std::uint8_t, 5>{'5', '6', '7', '8', '9'}),
                            5) == 0xCBF43926u);

} // namespace tarnwick::detail
