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
// The last vector's load and store are masked to the groups that are left,
// so nothing outside the caller's buffers is read or written.
#if defined(__x86_64__)

#include "codec/base64_kernels.hpp"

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

TARNWICK_AVX512 std::size_t decode_groups(const char* in, std::size_t len, std::uint8_t* out) {
    const __m512i low_table = load(values_low);
    const __m512i high_table = load(values_high);
    const __m512i pack = load(pack_groups);
    const __m512i pair_weights = _mm512_set1_epi32(0x01400140);
    const __m512i word_weights = _mm512_set1_epi32(0x00011000);

    const std::size_t groups = len / 4;
    for (std::size_t at = 0; at < groups; at += 16) {
        const std::size_t n = std::min<std::size_t>(16, groups - at);
        const __m512i chars = _mm512_maskz_loadu_epi8(low_bits(4 * n), in + 4 * at);
        const __m512i values = _mm512_permutex2var_epi8(low_table, chars, high_table);
        // The bytes past the last group load as 0, which is not data: a last
        // vector of alphabet characters stops at its end.
        const __mmask64 not_data = _mm512_movepi8_mask(_mm512_or_si512(chars, values));

        const __m512i words =
            _mm512_madd_epi16(_mm512_maddubs_epi16(values, pair_weights), word_weights);
        const __m512i bytes = _mm512_permutexvar_epi8(pack, words);
        _mm512_mask_storeu_epi8(out + 3 * at, low_bits(3 * n), bytes);
        if (not_data != 0) return at + static_cast<std::size_t>(std::countr_zero(not_data)) / 4;
    }
    return groups;
}

} // namespace

const Base64Kernel& avx512_base64_kernel() {
    static constexpr Base64Kernel kernel{"avx512vbmi", decode_groups};
    return kernel;
}

} // namespace tarnwick

#pragma GCC diagnostic pop

#endif
