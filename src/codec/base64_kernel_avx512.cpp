// The base64 kernel for AVX-512 with VBMI: sixteen groups, 64 characters,
// per vector.
//
// Checking and translating are one two-table byte permute: the low seven
// bits of each character index 128 entries, which hold the character's value
// or, outside the alphabet, 0x80. A character is then not data exactly when
// it or its entry has the top bit set.
//
// Packing: a multiply-add joins the values in pairs, a second one joins the
// pairs into a 24-bit word per group, and a byte permute gathers the 48
// bytes of the sixteen groups.
//
// Whole vectors first; then one vector whose load and store are masked to
// the groups that are left, so nothing outside the caller's buffers is read
// or written.
#if defined(__x86_64__)

#include "base64_kernels.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <immintrin.h>

// GCC 12's unmasked VBMI intrinsics pass a self-initialised "undefined"
// vector, which -Wmaybe-uninitialized reports wherever they are inlined.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace tarnwick {
namespace {

#define TARNWICK_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi")))

using Bytes64 = std::array<std::uint8_t, 64>;

template <typename F> constexpr Bytes64 make_bytes(F f) {
    Bytes64 bytes{};
    for (unsigned i = 0; i < 64; ++i)
        bytes[i] = static_cast<std::uint8_t>(f(i));
    return bytes;
}

constexpr unsigned table_entry(unsigned c) {
    const unsigned value = base64_value(static_cast<char>(c));
    return value == base64_not_data ? 0x80u : value;
}

// The entries of characters 0..63 and 64..127.
alignas(64) constexpr Bytes64 values_low = make_bytes([](unsigned c) { return table_entry(c); });
alignas(64) constexpr Bytes64 values_high = make_bytes([](unsigned c) {
    return table_entry(64 + c);
});

// The three bytes of each group word, most significant first.
alignas(64) constexpr Bytes64 pack_groups = make_bytes([](unsigned i) {
    return i < 48 ? 4 * (i / 3) + 2 - i % 3 : 0u;
});

constexpr __mmask64 low_bits(std::size_t n) {
    return n >= 64 ? ~0ULL : (1ULL << n) - 1;
}

TARNWICK_AVX512 inline __m512i load(const Bytes64& bytes) {
    return _mm512_load_si512(bytes.data());
}

struct Tables {
    __m512i low, high, pack;
};

// Decodes the n groups (1 to 16) at `in` into 3 * n bytes at `out`, and
// returns the mask of the characters that are not data. Only the groups'
// characters are loaded; the bytes past them read as 0, which is not data.
TARNWICK_AVX512 inline __mmask64 decode_vector(const char* in, std::size_t n, std::uint8_t* out,
                                               const Tables& t) {
    const __m512i chars = _mm512_maskz_loadu_epi8(low_bits(4 * n), in);
    const __m512i values = _mm512_permutex2var_epi8(t.low, chars, t.high);
    const __m512i pairs = _mm512_maddubs_epi16(values, _mm512_set1_epi32(0x01400140));
    const __m512i words = _mm512_madd_epi16(pairs, _mm512_set1_epi32(0x00011000));
    _mm512_mask_storeu_epi8(out, low_bits(3 * n), _mm512_permutexvar_epi8(t.pack, words));
    return _mm512_movepi8_mask(_mm512_or_si512(chars, values));
}

std::size_t first_group(__mmask64 not_data) {
    return static_cast<std::size_t>(std::countr_zero(not_data)) / 4;
}

TARNWICK_AVX512 std::size_t decode_groups(const char* in, std::size_t len, std::uint8_t* out) {
    const Tables t{load(values_low), load(values_high), load(pack_groups)};
    const std::size_t groups = len / 4;
    std::size_t at = 0;
    for (; at + 16 <= groups; at += 16) {
        const __mmask64 not_data = decode_vector(in + 4 * at, 16, out + 3 * at, t);
        if (not_data != 0) return at + first_group(not_data);
    }
    if (at == groups) return groups;
    // The mask of the last vector is never empty: the bytes past its groups
    // are not data, so its first bit is the first bad character or the end.
    return at + first_group(decode_vector(in + 4 * at, groups - at, out + 3 * at, t));
}

} // namespace

const Base64Kernel& avx512_base64_kernel() {
    static constexpr Base64Kernel kernel{"avx512vbmi", decode_groups};
    return kernel;
}

} // namespace tarnwick

#pragma GCC diagnostic pop

#endif
