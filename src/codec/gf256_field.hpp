// Arithmetic in GF(2^8), the field of the repair lines' Reed-Solomon code:
// bytes as polynomials over GF(2) modulo x^8 + x^4 + x^3 + x^2 + 1 (0x11D),
// whose root x = 2 generates every non-zero element. Addition is XOR.
#pragma once

#include <array>
#include <cstdint>

namespace tarnwick::detail {

inline constexpr unsigned gf_polynomial = 0x11D;

// exp[i] = 2^i for i in 0..509 (twice over, so that exp[log a + log b]
// needs no reduction modulo 255); log[a] for a != 0, log[0] unused.
struct GfTables {
    std::array<std::uint8_t, 510> exp{};
    std::array<std::uint8_t, 256> log{};
};

constexpr GfTables make_gf_tables() {
    GfTables t;
    unsigned x = 1;
    for (unsigned i = 0; i < 255; ++i) {
        t.exp[i] = static_cast<std::uint8_t>(x);
        t.exp[i + 255] = static_cast<std::uint8_t>(x);
        t.log[x] = static_cast<std::uint8_t>(i);
        x <<= 1u;
        if (x & 0x100u) x ^= gf_polynomial;
    }
    return t;
}

inline constexpr GfTables gf_tables = make_gf_tables();

constexpr std::uint8_t gf_mul(std::uint8_t a, std::uint8_t b) {
    if (a == 0 || b == 0) return 0;
    return gf_tables.exp[unsigned{gf_tables.log[a]} + gf_tables.log[b]];
}

// The inverse of a non-zero element; 0 for 0, which has none.
constexpr std::uint8_t gf_inv(std::uint8_t a) {
    if (a == 0) return 0;
    return gf_tables.exp[255u - gf_tables.log[a]];
}

static_assert(gf_tables.exp[0] == 1 && gf_tables.exp[8] == 0x1D && gf_tables.exp[254] == 0x8E);
static_assert(gf_mul(0x8E, 2) == 1 && gf_inv(2) == 0x8E);

} // namespace tarnwick::detail
