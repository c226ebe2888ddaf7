// The kernels for AVX-512 with VBMI.
//
// Whole lines, one 64-byte vector per line.
//
// Encoding: a byte permute gathers the line's bytes so that each quadword
// holds the groups of its eight columns, a multishift pulls every column's
// 6-bit field into place, and a second permute through a 64-entry table of
// the line's alphabet maps them to characters (the table lookup uses the
// low six bits only, so the fields need no masking). A uuencoded line's
// checksum, a sum of absolute differences against zero folded to one byte,
// is broadcast into its column. One masked store writes the line, the
// length character and line feed blended in, so these loops do not use the
// shared one of lines.hpp, which writes those on their own.
//
// Decoding: one masked load checks every character of the line against its
// range at once; a second load, one character later, puts the groups on
// four-byte boundaries for the multiply-add packing. The checksum character
// rides along in the packed vector as its complement, so one sum over the
// vector is 0 modulo 64 exactly when the checksum matches. A classic line
// has no checksum: the same code without the sum.
//
// Base64 groups, sixteen (64 characters) per vector: checking and
// translating are one two-table byte permute: the low seven bits of each
// character index 128 entries, which hold the character's value or,
// outside the alphabet, 0x80. A character is then not data exactly when it
// or its entry has the top bit set. Whole vectors first; then one vector
// whose load and store are masked to the groups that are left.
//
// GF(2^8) multiply-add, 64 bytes at a time, the rows a few at a time
// through the whole run, each vector of the source taken once for all of
// them, the last vector's loads and stores masked to the bytes left: with GFNI, one affine
// instruction with the constant's bit matrix (gf_tables.hpp); without it, two byte shuffles of the
// constant's nibble products. The same line kernels with either make two sets: avx512vbmi without
// GFNI, avx512gfni with it.
//
// All loads and stores are masked to the line or the groups, so nothing
// outside the caller's buffers is read or written.
#if defined(__x86_64__)

#include "format.hpp"
#include "kernels/crc32_kernels.hpp"
#include "kernels/gf_tables.hpp"
#include "kernels/kernels.hpp"
#include "kernels/lines.hpp"
#include "kernels/simd_tables.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <immintrin.h>

// GCC 12's unmasked VBMI intrinsics pass a self-initialised "undefined"
// vector, which -Wmaybe-uninitialized or -Wuninitialized reports wherever
// they are inlined.
#pragma GCC diagnostic push
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

namespace tarnwick::detail {
namespace {

#define TARNWICK_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi")))
// A run of lines: the loop of lines.hpp and the work on one line inlined
// into one function of these instructions (the loop's own function has
// none, so the compiler would not inline the line into it).
#define TARNWICK_AVX512_LINES __attribute__((target("avx512f,avx512bw,avx512vbmi"), flatten))
#define TARNWICK_AVX512_GFNI __attribute__((target("avx512f,avx512bw,gfni")))

using Bytes64 = ByteTable<64>;

constexpr __mmask64 low_bits(std::size_t n) {
    return n >= 64 ? ~0ULL : (1ULL << n) - 1;
}

TARNWICK_AVX512 inline __m512i load(const Bytes64& bytes) {
    return _mm512_load_si512(bytes.data());
}

// The low bytes of the first six quadword sums, side by side in the first
// quadword; index 7 is a byte that a quadword sum never sets.
alignas(64) constexpr Bytes64 sum_gather = make_table<64>([](unsigned i) {
    return i < 6 ? 8 * i : 7u;
});

// The sum of the bytes of `bytes`, modulo 256, in byte 0.
TARNWICK_AVX512 inline __m512i byte_sum(__m512i bytes, __m512i gather) {
    const __m512i zero = _mm512_setzero_si512();
    const __m512i sums = _mm512_sad_epu8(bytes, zero);
    return _mm512_sad_epu8(_mm512_permutexvar_epi8(gather, sums), zero);
}

// ---------------------------------------------------------------------------
// Encoding lines.

// A byte permute gathers the line's bytes so that each quadword holds the
// groups whose fields fill its eight columns, a group's bytes in the order
// b2 b1 b0. Read as a little-endian number from b2, those three bytes hold
// the fields f3, f2, f1, f0 at bits 0, 6, 12 and 18, so one multishift takes
// each column's field from its bit. After the length character, quadword q
// holds the last field of group 2q-1 (in its b2 alone), the four of group 2q
// and the first three of group 2q+1; without it, groups 2q and 2q+1.
constexpr int no_group = 64; // a byte that no field's six bits come from
struct QuadwordLayout {
    int group[8];      // relative to 2q, or no_group
    unsigned byte[8];  // which byte of the group
    unsigned shift[8]; // the bit of each column's field
};
constexpr QuadwordLayout after_length_char{
    {-1, 0, 0, 0, 1, 1, 1, no_group}, {2, 2, 1, 0, 2, 1, 0, 0}, {0, 26, 20, 14, 8, 50, 44, 38}};
constexpr QuadwordLayout without_length_char{{0, 0, 0, 1, 1, 1, no_group, no_group},
                                             {2, 1, 0, 2, 1, 0, 0, 0},
                                             {18, 12, 6, 0, 42, 36, 30, 24}};

template <LineForm form>
constexpr const QuadwordLayout& quadword_layout =
    form.length_char ? after_length_char : without_length_char;

template <LineForm form>
alignas(64) constexpr Bytes64 enc_spread = make_table<64>([](std::size_t i) {
    const auto& layout = quadword_layout<form>;
    const int group = 2 * static_cast<int>(i / 8) + layout.group[i % 8];
    if (group < 0 || group >= 15) return 0u;
    return 3 * static_cast<unsigned>(group) + layout.byte[i % 8];
});

template <LineForm form>
constexpr long long enc_shifts = [] {
    std::uint64_t shifts = 0;
    for (unsigned j = 0; j < 8; ++j)
        shifts |= std::uint64_t{quadword_layout<form>.shift[j]} << (8 * j);
    return static_cast<long long>(shifts);
}();

// The fixed characters of a line: the length character, the line feed.
template <LineForm form>
alignas(64) constexpr Bytes64 enc_frame = make_table<64>([](std::size_t i) {
    if (form.length_char && i == 0) return unsigned{standard_length_char};
    return i == form.stride() - 1 ? unsigned{'\n'} : 0u;
});
template <LineForm form>
constexpr __mmask64 enc_frame_mask = (form.length_char ? 1ULL : 0ULL) | 1ULL << (form.stride() - 1);

template <LineForm form>
TARNWICK_AVX512 void encode_lines(const std::uint8_t* in, std::size_t lines, char* out) {
    const __m512i spread = load(enc_spread<form>);
    const __m512i table = load(alphabet_table<form.alphabet>);
    const __m512i gather = load(sum_gather);
    const __m512i frame = load(enc_frame<form>);
    const __m512i shifts = _mm512_set1_epi64(enc_shifts<form>);

    for (std::size_t i = 0; i < lines; ++i, in += bytes_per_line, out += form.stride()) {
        const __m512i bytes = _mm512_maskz_loadu_epi8(low_bits(bytes_per_line), in);
        __m512i values =
            _mm512_multishift_epi64_epi8(shifts, _mm512_permutexvar_epi8(spread, bytes));
        if constexpr (form.checksum) {
            values = _mm512_mask_broadcastb_epi8(values, 1ULL << form.checksum_at(),
                                                 _mm512_castsi512_si128(byte_sum(bytes, gather)));
        }
        const __m512i line = _mm512_mask_mov_epi8(_mm512_permutexvar_epi8(values, table),
                                                  enc_frame_mask<form>, frame);
        _mm512_mask_storeu_epi8(out, low_bits(form.stride()), line);
    }
}

// ---------------------------------------------------------------------------
// Decoding lines.

// Range check: column - low must not exceed span (unsigned); columns past
// the line are loaded as 0, which passes.
struct Range {
    unsigned low, span;
};
template <LineForm form> constexpr Range column_range(std::size_t col) {
    if (col == 0) return {standard_length_char, 0};
    if (col <= 60) return {standard_group_lowest, standard_group_highest - standard_group_lowest};
    // The checksum character is enc_char(some value).
    if (form.checksum && col == form.checksum_at()) return {0x21, 0x60 - 0x21};
    if (col == form.stride() - 1) return {'\n', 0};
    return {0, 0xFF};
}
template <LineForm form>
alignas(64) constexpr Bytes64 dec_low = make_table<64>([](unsigned i) {
    return column_range<form>(i).low;
});
template <LineForm form>
alignas(64) constexpr Bytes64 dec_span = make_table<64>([](unsigned i) {
    return column_range<form>(i).span;
});

// values = (chars & keep) ^ flip on the line shifted by one, so columns
// 1..60 become dec_value, the checksum character its complement, and byte
// 62 the constant 33 (see dec_pair_weights).
alignas(64) constexpr Bytes64 dec_keep = make_table<64>([](unsigned i) {
    if (i < 60) return 0x3Fu;
    return i == 60 ? 0xFFu : 0u;
});
alignas(64) constexpr Bytes64 dec_flip = make_table<64>([](unsigned i) {
    if (i < 60) return 0x20u;
    if (i == 60) return 0xFFu;
    return i == 62 ? 33u : 0u;
});

// Multiply-add weights: a group's four values become one 24-bit word; the
// last dword instead carries the complemented checksum character in its
// byte 0 and 33 in its byte 1. Their sum with the 45 bytes is
// line sum + 255 - c + 33, which is 0 modulo 64 exactly when
// dec_value(c) == line sum modulo 64 (c being in 0x21..0x60).
alignas(64) constexpr Bytes64 dec_pair_weights = make_table<64>([](unsigned i) {
    if (i < 60) return pair_weights >> (8 * (i % 4)) & 0xFFu;
    return i % 2 == 0 ? 0x01u : 0x00u;
});
alignas(64) constexpr Bytes64 dec_word_weights = make_table<64>([](unsigned i) {
    if (i < 60) return word_weights >> (8 * (i % 4)) & 0xFFu;
    // 16-bit weights, little endian: 1 and 256.
    return i == 60 ? 1u : i == 63 ? 1u : 0u;
});

// The three bytes of each group word, most significant first, then the two
// checksum bytes.
alignas(64) constexpr Bytes64 dec_pack = make_table<64>([](unsigned i) {
    if (i < 45) return pack_pick(i);
    return i == 45 ? 60u : 61u;
});

template <LineForm form> struct LineDecoder {
    // The characters after the length character that the packing reads:
    // the groups and the checksum character, if any.
    static constexpr std::size_t packed_chars = form.stride() - 2;

    TARNWICK_AVX512 bool operator()(const char* in, std::uint8_t* out) const {
        const __m512i line = _mm512_maskz_loadu_epi8(low_bits(form.stride()), in);
        const __mmask64 out_of_range = _mm512_cmpgt_epu8_mask(
            _mm512_sub_epi8(line, load(dec_low<form>)), load(dec_span<form>));

        const __m512i shifted = _mm512_maskz_loadu_epi8(low_bits(packed_chars), in + 1);
        const __m512i values =
            _mm512_ternarylogic_epi32(shifted, load(dec_keep), load(dec_flip), 0x6A);
        const __m512i words = _mm512_madd_epi16(
            _mm512_maddubs_epi16(values, load(dec_pair_weights)), load(dec_word_weights));
        const __m512i bytes = _mm512_maskz_permutexvar_epi8(low_bits(47), load(dec_pack), words);

        __mmask64 bad = out_of_range;
        if constexpr (form.checksum) {
            const __m512i sum = byte_sum(bytes, load(sum_gather));
            bad |= _mm512_test_epi8_mask(sum, _mm512_set1_epi8(0x3F)) & 1;
        }
        if (bad != 0) return false;
        _mm512_mask_storeu_epi8(out, low_bits(bytes_per_line), bytes);
        return true;
    }
};

template <LineForm form>
TARNWICK_AVX512_LINES std::size_t decode_lines(const char* in, std::size_t len,
                                               std::size_t max_lines, std::uint8_t* out) {
    return decode_line_run<form>(in, len, max_lines, out, LineDecoder<form>{});
}

// ---------------------------------------------------------------------------
// Decoding base64 groups.

constexpr unsigned table_entry(unsigned c) {
    const unsigned value = base64_value(static_cast<char>(c));
    return value == base64_not_data ? 0x80u : value;
}

// The entries of characters 0..63 and 64..127.
alignas(64) constexpr Bytes64 values_low = make_table<64>([](unsigned c) {
    return table_entry(c);
});
alignas(64) constexpr Bytes64 values_high = make_table<64>([](unsigned c) {
    return table_entry(64 + c);
});

// The three bytes of each group word, most significant first.
alignas(64) constexpr Bytes64 base64_pack = make_table<64>([](unsigned i) {
    return i < 48 ? pack_pick(i) : 0u;
});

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
    const __m512i pairs =
        _mm512_maddubs_epi16(values, _mm512_set1_epi32(static_cast<int>(pair_weights)));
    const __m512i words = _mm512_madd_epi16(pairs, _mm512_set1_epi32(word_weights));
    _mm512_mask_storeu_epi8(out, low_bits(3 * n), _mm512_permutexvar_epi8(t.pack, words));
    return _mm512_movepi8_mask(_mm512_or_si512(chars, values));
}

std::size_t first_group(__mmask64 not_data) {
    return static_cast<std::size_t>(std::countr_zero(not_data)) / 4;
}

TARNWICK_AVX512 std::size_t base64_decode_groups(const char* in, std::size_t len,
                                                 std::uint8_t* out) {
    const Tables t{load(values_low), load(values_high), load(base64_pack)};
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

TARNWICK_AVX512_LINES std::size_t base64_decode_lines(const char* in, std::size_t len,
                                                      std::size_t length, bool cr,
                                                      std::size_t max_lines, std::uint8_t* out) {
    return decode_base64_line_run(in, len, length, cr, max_lines, out, base64_decode_groups);
}

// ---------------------------------------------------------------------------
// GF(2^8) multiply-add.

// Each takes 64 bytes at a time; a masked load reads the bytes past the
// run as 0, and the masked store leaves them alone. The rows go through
// the run up to rows_at_once at a time, their constants' products (two
// vectors a row) or bit matrices held in registers. (One loop for both
// would need the GFNI target for both, and the compiler may then use GFNI
// in the kernel for CPUs without it.)
constexpr std::size_t rows_at_once = 8;

TARNWICK_AVX512 inline __m512i broadcast_lanes(const std::array<std::uint8_t, 16>& table) {
    return _mm512_broadcast_i32x4(_mm_loadu_si128(reinterpret_cast<const __m128i*>(table.data())));
}

template <std::size_t rows>
TARNWICK_AVX512 void shuffle_rows_at_once(const std::uint8_t* src, std::size_t len,
                                          std::uint8_t* const* dst, const std::uint8_t* c) {
    __m512i low_products[rows], high_products[rows];
    for (std::size_t k = 0; k < rows; ++k) {
        low_products[k] = broadcast_lanes(gf_nibble_products[c[k]].low);
        high_products[k] = broadcast_lanes(gf_nibble_products[c[k]].high);
    }
    const __m512i nibble = _mm512_set1_epi8(0x0F);
    for (std::size_t at = 0; at < len; at += 64) {
        const __mmask64 run = low_bits(len - at);
        const __m512i x = _mm512_maskz_loadu_epi8(run, src + at);
        const __m512i low = _mm512_and_si512(x, nibble);
        const __m512i high = _mm512_and_si512(_mm512_srli_epi64(x, 4), nibble);
        for (std::size_t k = 0; k < rows; ++k) {
            const __m512i products = _mm512_xor_si512(_mm512_shuffle_epi8(low_products[k], low),
                                                      _mm512_shuffle_epi8(high_products[k], high));
            const __m512i d = _mm512_maskz_loadu_epi8(run, dst[k] + at);
            _mm512_mask_storeu_epi8(dst[k] + at, run, _mm512_xor_si512(d, products));
        }
    }
}

// The last rows, fewer than rows_at_once: `rows` of them, below n + 1.
template <std::size_t n>
TARNWICK_AVX512 void shuffle_last_rows(const std::uint8_t* src, std::size_t len,
                                       std::uint8_t* const* dst, const std::uint8_t* c,
                                       std::size_t rows) {
    if constexpr (n > 0) {
        if (rows == n) return shuffle_rows_at_once<n>(src, len, dst, c);
        shuffle_last_rows<n - 1>(src, len, dst, c, rows);
    }
}

TARNWICK_AVX512 void gf_mul_add_by_shuffles(const std::uint8_t* src, std::size_t len,
                                            std::uint8_t* const* dst, const std::uint8_t* c,
                                            std::size_t rows) {
    std::size_t k = 0;
    for (; rows - k >= rows_at_once; k += rows_at_once)
        shuffle_rows_at_once<rows_at_once>(src, len, dst + k, c + k);
    shuffle_last_rows<rows_at_once - 1>(src, len, dst + k, c + k, rows - k);
}

template <std::size_t rows>
TARNWICK_AVX512_GFNI void affine_rows_at_once(const std::uint8_t* src, std::size_t len,
                                              std::uint8_t* const* dst, const std::uint8_t* c) {
    __m512i matrices[rows];
    for (std::size_t k = 0; k < rows; ++k)
        matrices[k] = _mm512_set1_epi64(static_cast<long long>(gf_bit_matrices[c[k]]));
    for (std::size_t at = 0; at < len; at += 64) {
        const __mmask64 run = low_bits(len - at);
        const __m512i x = _mm512_maskz_loadu_epi8(run, src + at);
        for (std::size_t k = 0; k < rows; ++k) {
            const __m512i products = _mm512_gf2p8affine_epi64_epi8(x, matrices[k], 0);
            const __m512i d = _mm512_maskz_loadu_epi8(run, dst[k] + at);
            _mm512_mask_storeu_epi8(dst[k] + at, run, _mm512_xor_si512(d, products));
        }
    }
}

template <std::size_t n>
TARNWICK_AVX512_GFNI void affine_last_rows(const std::uint8_t* src, std::size_t len,
                                           std::uint8_t* const* dst, const std::uint8_t* c,
                                           std::size_t rows) {
    if constexpr (n > 0) {
        if (rows == n) return affine_rows_at_once<n>(src, len, dst, c);
        affine_last_rows<n - 1>(src, len, dst, c, rows);
    }
}

TARNWICK_AVX512_GFNI void gf_mul_add_by_affine(const std::uint8_t* src, std::size_t len,
                                               std::uint8_t* const* dst, const std::uint8_t* c,
                                               std::size_t rows) {
    std::size_t k = 0;
    for (; rows - k >= rows_at_once; k += rows_at_once)
        affine_rows_at_once<rows_at_once>(src, len, dst + k, c + k);
    affine_last_rows<rows_at_once - 1>(src, len, dst + k, c + k, rows - k);
}

// The set's table with the given multiply-add.
constexpr Kernels avx512_table(const char* name, decltype(Kernels::gf_mul_add) gf_mul_add) {
    return kernel_table(
        name, [](auto form) { return encode_lines<decltype(form)::value>; },
        [](auto form) { return decode_lines<decltype(form)::value>; }, base64_decode_groups,
        base64_decode_lines, gf_mul_add, crc32_pclmul);
}

} // namespace

const Kernels& avx512_kernels() {
    static constexpr Kernels kernels = avx512_table("avx512vbmi", gf_mul_add_by_shuffles);
    return kernels;
}

const Kernels& avx512_gfni_kernels() {
    static constexpr Kernels kernels = avx512_table("avx512gfni", gf_mul_add_by_affine);
    return kernels;
}

} // namespace tarnwick::detail

#pragma GCC diagnostic pop

#endif
