// CRC-32 by folding with carry-less multiplication (PCLMULQDQ).
//
// Four 128-bit registers take 64 bytes at a time. Folding a register
// forward by n bits multiplies it by x^n modulo P: its two 64-bit halves
// are each multiplied by a constant (one carry-less product each) and
// added to the block n bits on. At the end the four fold into one, the one
// takes the rest 16 bytes at a time, and two more products shorten it to
// 64 bits, on which a Barrett reduction leaves the 32-bit register. Fewer
// than 64 bytes, and the last len % 16, go to the portable kernel.
//
// In the reflected order a register's low half holds the earlier bits,
// the higher powers of x: folding by n moves the low half by x^(n+32) and
// the high half by x^(n-32) (the products of reflected values of 64 and 33
// bits come out 32 places from where the block's bits lie). Each constant
// is x^k modulo P reflected and shifted up one place, a 33-bit value.
#if defined(__x86_64__)

#include "crc32_rule.hpp"
#include "kernels/crc32_kernels.hpp"

#include <immintrin.h>

namespace tarnwick::detail {
namespace {

#define TARNWICK_PCLMUL __attribute__((target("pclmul")))

constexpr std::uint64_t reflect(std::uint64_t v, unsigned bits) {
    std::uint64_t r = 0;
    for (unsigned i = 0; i < bits; ++i)
        r |= ((v >> i) & 1u) << (bits - 1 - i);
    return r;
}

// x^k modulo P as the products want it; k a multiple of 8.
constexpr std::uint64_t fold_constant(unsigned k) {
    return std::uint64_t{crc32_shift(k / 8)} << 1u;
}

// P with its x^32 term, reflected over 33 bits.
constexpr std::uint64_t reflected_polynomial = std::uint64_t{crc32_polynomial} << 1u | 1u;

// The Barrett constant: x^64 / P (the quotient, a polynomial of degree
// 32) by long division, reflected over 33 bits.
constexpr std::uint64_t barrett_quotient() {
    const std::uint64_t p = reflect(reflected_polynomial, 33);
    std::uint64_t remainder = 0, quotient = 0;
    for (int bit = 64; bit >= 0; --bit) {
        remainder = remainder << 1u | (bit == 64 ? 1u : 0u);
        quotient <<= 1u;
        if (remainder >> 32u) {
            remainder ^= p;
            quotient |= 1u;
        }
    }
    return reflect(quotient, 33);
}

constexpr std::uint64_t fold4_low = fold_constant(4 * 128 + 32),
                        fold4_high = fold_constant(4 * 128 - 32);
constexpr std::uint64_t fold1_low = fold_constant(128 + 32), fold1_high = fold_constant(128 - 32);
constexpr std::uint64_t fold64 = fold_constant(64);
constexpr std::uint64_t barrett = barrett_quotient();

// The values published with the method for this polynomial.
static_assert(reflect(reflected_polynomial, 33) == 0x104C11DB7u);
static_assert(fold4_low == 0x154442BD4u && fold4_high == 0x1C6E41596u);
static_assert(fold1_low == 0x1751997D0u && fold1_high == 0x0CCAA009Eu);
static_assert(fold64 == 0x163CD6124u && barrett == 0x1F7011641u);

TARNWICK_PCLMUL inline __m128i pair(std::uint64_t low, std::uint64_t high) {
    return _mm_set_epi64x(static_cast<long long>(high), static_cast<long long>(low));
}

TARNWICK_PCLMUL inline __m128i loadu(const std::uint8_t* in) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i_u*>(in));
}

// x folded forward onto the block `next`, by the constants in `k`.
TARNWICK_PCLMUL inline __m128i fold(__m128i x, __m128i k, __m128i next) {
    return _mm_xor_si128(
        _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), next);
}

// The 32-bit register of the message that ends with the block x.
TARNWICK_PCLMUL inline std::uint32_t reduce(__m128i x) {
    const __m128i low32 = _mm_setr_epi32(-1, 0, 0, 0);
    // 128 bits to 96: the low half moved by x^96 onto the high half.
    x = _mm_xor_si128(_mm_clmulepi64_si128(x, pair(fold1_low, fold1_high), 0x10),
                      _mm_srli_si128(x, 8));
    // 96 bits to 64: the low 32 bits moved by x^64 onto the rest.
    x = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x, low32), pair(fold64, 0), 0x00),
                      _mm_srli_si128(x, 4));
    // 64 bits to 32: subtract P times the quotient that Barrett's constant estimates.
    const __m128i constants = pair(reflected_polynomial, barrett);
    __m128i q = _mm_clmulepi64_si128(_mm_and_si128(x, low32), constants, 0x10);
    q = _mm_clmulepi64_si128(_mm_and_si128(q, low32), constants, 0x00);
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(_mm_xor_si128(x, q), 4)));
}

} // namespace

TARNWICK_PCLMUL std::uint32_t crc32_pclmul(const std::uint8_t* in, std::size_t len,
                                           std::uint32_t crc) {
    // Below 64 bytes the products and the reduction take longer than slicing.
    if (len < 64) return crc32_portable(in, len, crc);
    // The register starts inverted, added into the first four bytes.
    __m128i x = _mm_xor_si128(loadu(in), _mm_cvtsi32_si128(static_cast<int>(~crc)));
    in += 16;
    len -= 16;
    const __m128i by4 = pair(fold4_low, fold4_high), by1 = pair(fold1_low, fold1_high);
    __m128i x1 = loadu(in), x2 = loadu(in + 16), x3 = loadu(in + 32);
    in += 48;
    len -= 48;
    for (; len >= 64; in += 64, len -= 64) {
        x = fold(x, by4, loadu(in));
        x1 = fold(x1, by4, loadu(in + 16));
        x2 = fold(x2, by4, loadu(in + 32));
        x3 = fold(x3, by4, loadu(in + 48));
    }
    x = fold(fold(fold(x, by1, x1), by1, x2), by1, x3);
    for (; len >= 16; in += 16, len -= 16)
        x = fold(x, by1, loadu(in));
    return crc32_portable(in, len, ~reduce(x));
}

} // namespace tarnwick::detail

#endif
