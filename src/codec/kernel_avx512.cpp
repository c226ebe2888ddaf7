// Whole-line kernels for AVX-512 with VBMI: one 64-byte vector per line.
//
// Encoding: a byte permute lays each group b0 b1 b2 out as b1 b0 b2 b1, a
// multishift pulls the four 6-bit fields into bytes, and a second permute
// through a 64-entry table maps them to characters (the table lookup uses
// the low six bits only, so the fields need no masking). The checksum is a
// sum of absolute differences against zero, folded to one byte.
//
// Decoding: one masked load checks every character of the line against its
// range at once; a second load, one character later, puts the groups on
// four-byte boundaries for the multiply-add packing. The checksum character
// rides along in the packed vector as its complement, so one sum over the
// vector is 0 modulo 64 exactly when the checksum matches.
//
// All loads and stores are masked to the line, so nothing outside the
// caller's buffers is read or written.
#if defined(__x86_64__)

#include "format.hpp"
#include "kernels.hpp"

#include <algorithm>
#include <array>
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

// Encoding: dword g of the permuted input holds b1 b0 b2 b1 of group g.
alignas(64) constexpr Bytes64 enc_spread = make_bytes([](unsigned i) {
    const unsigned group = i / 4;
    constexpr unsigned pick[4] = {1, 0, 2, 1};
    return group < 15 ? 3 * group + pick[i % 4] : 0u;
});

// Encoding: the character of each 6-bit value.
alignas(64) constexpr Bytes64 enc_table = make_bytes([](unsigned v) {
    return static_cast<unsigned char>(enc_char(v));
});

// Encoding: the low bytes of the first six quadword sums, side by side in
// the first quadword; index 7 is a byte that a quadword sum never sets.
alignas(64) constexpr Bytes64 sum_gather = make_bytes([](unsigned i) {
    return i < 6 ? 8 * i : 7u;
});

// Encoding: the 6-bit value of every column of the line, taken from the
// multishift result (first source) and the checksum (second source, byte 0).
alignas(64) constexpr Bytes64 enc_columns = make_bytes([](unsigned i) {
    if (i >= 1 && i <= 60) return i - 1;
    return 64u; // column 61 gets the checksum; 0 and 62 are overwritten
});

// Encoding: the fixed characters of a line: the length character first,
// line feed last.
alignas(64) constexpr Bytes64 enc_frame = make_bytes([](unsigned i) {
    return i == 0 ? unsigned{standard_length_char} : i == 62 ? '\n' : 0u;
});
constexpr __mmask64 enc_frame_mask = (1ULL << 0) | (1ULL << 62);

// Decoding, range check: column - low must not exceed span (unsigned).
alignas(64) constexpr Bytes64 dec_low = make_bytes([](unsigned i) {
    if (i == 0) return unsigned{standard_length_char};
    if (i <= 60) return unsigned{standard_group_lowest};
    if (i == 61) return 0x21u; // the checksum character is enc_char(some value)
    if (i == 62) return unsigned{'\n'};
    return 0u;
});
alignas(64) constexpr Bytes64 dec_span = make_bytes([](unsigned i) {
    if (i == 0 || i == 62) return 0u;
    if (i <= 60) return unsigned{standard_group_highest} - standard_group_lowest;
    if (i == 61) return 0x60u - 0x21u;
    return 0xFFu;
});

// Decoding: values = (chars & keep) ^ flip on the line shifted by one, so
// columns 1..60 become dec_value, the checksum character its complement,
// and byte 62 the constant 33 (see dec_pair_weights).
alignas(64) constexpr Bytes64 dec_keep = make_bytes([](unsigned i) {
    if (i < 60) return 0x3Fu;
    return i == 60 ? 0xFFu : 0u;
});
alignas(64) constexpr Bytes64 dec_flip = make_bytes([](unsigned i) {
    if (i < 60) return 0x20u;
    if (i == 60) return 0xFFu;
    return i == 62 ? 33u : 0u;
});

// Decoding, multiply-add weights: a group's four values become one 24-bit
// word; the last dword instead carries the complemented checksum character
// in its byte 0 and 33 in its byte 1. Their sum with the 45 bytes is
// line sum + 255 - c + 33, which is 0 modulo 64 exactly when
// dec_value(c) == line sum modulo 64 (c being in 0x21..0x60).
alignas(64) constexpr Bytes64 dec_pair_weights = make_bytes([](unsigned i) {
    if (i < 60) return i % 2 == 0 ? 0x40u : 0x01u;
    return i % 2 == 0 ? 0x01u : 0x00u;
});
alignas(64) constexpr Bytes64 dec_word_weights = make_bytes([](unsigned i) {
    // 16-bit weights, little endian: 0x1000 and 1 for groups, 1 and 256 last.
    const unsigned word = i / 2, low_byte = i % 2 == 0;
    const unsigned weight = word < 30 ? (word % 2 == 0 ? 0x1000u : 1u) : (word == 30 ? 1u : 256u);
    return low_byte ? weight & 0xFFu : weight >> 8;
});

// Decoding: the three bytes of each group word, most significant first,
// then the two checksum bytes.
alignas(64) constexpr Bytes64 dec_pack = make_bytes([](unsigned i) {
    if (i < 45) return 4 * (i / 3) + 2 - i % 3;
    return i == 45 ? 60u : 61u;
});

constexpr __mmask64 low_bits(std::size_t n) {
    return n >= 64 ? ~0ULL : (1ULL << n) - 1;
}

TARNWICK_AVX512 inline __m512i load(const Bytes64& bytes) {
    return _mm512_load_si512(bytes.data());
}

TARNWICK_AVX512 void encode_lines(const std::uint8_t* in, std::size_t lines, char* out) {
    const __m512i spread = load(enc_spread);
    const __m512i table = load(enc_table);
    const __m512i gather = load(sum_gather);
    const __m512i columns = load(enc_columns);
    const __m512i frame = load(enc_frame);
    const __m512i shifts = _mm512_set1_epi64(0x3036242a1016040a);
    const __m512i zero = _mm512_setzero_si512();

    for (std::size_t i = 0; i < lines; ++i, in += bytes_per_line, out += full_line_stride) {
        const __m512i bytes = _mm512_maskz_loadu_epi8(low_bits(45), in);
        const __m512i fields =
            _mm512_multishift_epi64_epi8(shifts, _mm512_permutexvar_epi8(spread, bytes));
        const __m512i sums = _mm512_sad_epu8(bytes, zero);
        const __m512i sum = _mm512_sad_epu8(_mm512_permutexvar_epi8(gather, sums), zero);
        const __m512i values = _mm512_permutex2var_epi8(fields, columns, sum);
        const __m512i line =
            _mm512_mask_mov_epi8(_mm512_permutexvar_epi8(values, table), enc_frame_mask, frame);
        _mm512_mask_storeu_epi8(out, low_bits(full_line_stride), line);
    }
}

TARNWICK_AVX512 std::size_t decode_lines(const char* in, std::size_t len, std::size_t max_lines,
                                         std::uint8_t* out) {
    const __m512i low = load(dec_low);
    const __m512i span = load(dec_span);
    const __m512i keep = load(dec_keep);
    const __m512i flip = load(dec_flip);
    const __m512i pair_weights = load(dec_pair_weights);
    const __m512i word_weights = load(dec_word_weights);
    const __m512i pack = load(dec_pack);
    const __m512i gather = load(sum_gather);
    const __m512i six_bits = _mm512_set1_epi8(0x3F);
    const __m512i zero = _mm512_setzero_si512();

    const std::size_t lines = std::min(max_lines, len / full_line_stride);
    std::size_t done = 0;
    for (; done < lines; ++done, in += full_line_stride, out += bytes_per_line) {
        const __m512i line = _mm512_maskz_loadu_epi8(low_bits(full_line_stride), in);
        const __mmask64 out_of_range = _mm512_cmpgt_epu8_mask(_mm512_sub_epi8(line, low), span);

        const __m512i shifted = _mm512_maskz_loadu_epi8(low_bits(full_line_chars), in + 1);
        const __m512i values = _mm512_ternarylogic_epi32(shifted, keep, flip, 0x6A);
        const __m512i words =
            _mm512_madd_epi16(_mm512_maddubs_epi16(values, pair_weights), word_weights);
        const __m512i bytes = _mm512_maskz_permutexvar_epi8(low_bits(47), pack, words);

        const __m512i sums = _mm512_sad_epu8(bytes, zero);
        const __m512i sum = _mm512_sad_epu8(_mm512_permutexvar_epi8(gather, sums), zero);
        const __mmask64 bad_sum = _mm512_test_epi8_mask(sum, six_bits) & 1;
        if ((out_of_range | bad_sum) != 0) break;
        _mm512_mask_storeu_epi8(out, low_bits(bytes_per_line), bytes);
    }
    return done;
}

} // namespace

const Kernel& avx512_kernel() {
    static constexpr Kernel kernel{"avx512vbmi", encode_lines, decode_lines};
    return kernel;
}

} // namespace tarnwick

#pragma GCC diagnostic pop

#endif
