// Whole-line kernels for AVX2: each line is two overlapping halves of
// eight groups (groups 0..7 and 7..14), one 32-byte vector each, so both
// halves use the same shuffles and no load or store leaves the line.
//
// Encoding: each 128-bit lane is loaded with the twelve bytes of its four
// groups, a byte shuffle lays each group b0 b1 b2 out as b1 b0 b2 b1, and a
// multiply-high / multiply-low pair moves the four 6-bit fields into their
// own bytes; ((v - 1) & 63) + 0x21 makes them characters.
//
// Decoding: two loads cover the line for the range checks (signed compares
// after a per-column bias); two more put the groups of each half on
// four-byte boundaries for the multiply-add packing. The checksum is a sum
// of absolute differences over the decoded bytes.
#if defined(__x86_64__)

#include "format.hpp"
#include "kernels.hpp"

#include <algorithm>
#include <array>
#include <immintrin.h>

namespace tarnwick {
namespace {

#define TARNWICK_AVX2 __attribute__((target("avx2")))

using Bytes32 = std::array<std::uint8_t, 32>;

template <typename F> constexpr Bytes32 make_bytes(F f) {
    Bytes32 bytes{};
    for (unsigned i = 0; i < 32; ++i)
        bytes[i] = static_cast<std::uint8_t>(f(i));
    return bytes;
}

// Encoding: within each lane, dword g holds b1 b0 b2 b1 of the lane's group
// g, whose bytes start at `first[lane]` + 3 * g.
constexpr Bytes32 spread(unsigned first_low, unsigned first_high) {
    return make_bytes([=](unsigned i) {
        constexpr unsigned pick[4] = {1, 0, 2, 1};
        const unsigned first = i < 16 ? first_low : first_high;
        return first + 3 * (i % 16 / 4) + pick[i % 4];
    });
}
// The first half's lanes hold input bytes 0.. and 12..; the second half's
// 21.. and 29.., whose groups 11..14 start at 33, four bytes in.
alignas(32) constexpr Bytes32 enc_spread_first = spread(0, 0);
alignas(32) constexpr Bytes32 enc_spread_second = spread(0, 4);

// Encoding: the lane bytes that belong to each half for the line sum, so
// that every input byte is counted once: 0..11 | 12..23 and 24..32 | 33..44.
alignas(32) constexpr Bytes32 enc_sum_first = make_bytes([](unsigned i) {
    return i % 16 < 12 ? 0xFFu : 0u;
});
alignas(32) constexpr Bytes32 enc_sum_second = make_bytes([](unsigned i) {
    const bool used = i < 16 ? (i >= 3 && i < 12) : i >= 20;
    return used ? 0xFFu : 0u;
});

// Decoding, range checks as signed compares: column + bias must not be
// greater than limit. bias = 0x80 - low and limit = high - low - 0x80 map
// low..high onto -128..limit. Columns 0..31 and 31..62 of the line.
struct Range {
    unsigned low, high;
};
constexpr Range column_range(unsigned col) {
    if (col == 0) return {standard_length_char, standard_length_char};
    if (col <= 60) return {standard_group_lowest, standard_group_highest};
    if (col == 61) return {0x21, 0x60}; // the checksum character is enc_char(some value)
    return {'\n', '\n'};
}
constexpr Bytes32 range_bias(unsigned first_col) {
    return make_bytes([=](unsigned i) { return 0x80u - column_range(first_col + i).low; });
}
constexpr Bytes32 range_limit(unsigned first_col) {
    return make_bytes([=](unsigned i) {
        const Range r = column_range(first_col + i);
        return r.high - r.low + 0x80u; // as a signed byte: high - low - 128
    });
}
alignas(32) constexpr Bytes32 dec_bias_first = range_bias(0);
alignas(32) constexpr Bytes32 dec_limit_first = range_limit(0);
alignas(32) constexpr Bytes32 dec_bias_second = range_bias(31);
alignas(32) constexpr Bytes32 dec_limit_second = range_limit(31);

// Decoding: the three bytes of each group word, most significant first,
// twelve per lane, the rest zero.
alignas(32) constexpr Bytes32 dec_pack = make_bytes([](unsigned i) {
    const unsigned j = i % 16;
    return j < 12 ? 4 * (j / 3) + 2 - j % 3 : 0x80u;
});

// Decoding: the second half's bytes 0..2 repeat the first half's 21..23.
alignas(32) constexpr Bytes32 dec_sum_second = make_bytes([](unsigned i) {
    return i >= 3 ? 0xFFu : 0u;
});

TARNWICK_AVX2 inline __m256i load(const Bytes32& bytes) {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(bytes.data()));
}

TARNWICK_AVX2 inline __m256i loadu(const void* p) {
    return _mm256_loadu_si256(static_cast<const __m256i_u*>(p));
}

TARNWICK_AVX2 inline __m256i load_lanes(const std::uint8_t* low, const std::uint8_t* high) {
    return _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i_u*>(low))),
        _mm_loadu_si128(reinterpret_cast<const __m128i_u*>(high)), 1);
}

TARNWICK_AVX2 inline unsigned sum_quads(__m256i quads) {
    const __m128i pair =
        _mm_add_epi64(_mm256_castsi256_si128(quads), _mm256_extracti128_si256(quads, 1));
    return static_cast<unsigned>(
        _mm_cvtsi128_si32(_mm_add_epi64(pair, _mm_unpackhi_epi64(pair, pair))));
}

// The characters of the eight groups in `lanes`, after the byte shuffle.
TARNWICK_AVX2 inline __m256i encode_half(__m256i spread_groups) {
    const __m256i high_fields =
        _mm256_mulhi_epu16(_mm256_and_si256(spread_groups, _mm256_set1_epi32(0x0FC0FC00)),
                           _mm256_set1_epi32(0x04000040));
    const __m256i low_fields =
        _mm256_mullo_epi16(_mm256_and_si256(spread_groups, _mm256_set1_epi32(0x003F03F0)),
                           _mm256_set1_epi32(0x01000010));
    const __m256i values = _mm256_or_si256(high_fields, low_fields);
    const __m256i wrapped =
        _mm256_and_si256(_mm256_sub_epi8(values, _mm256_set1_epi8(1)), _mm256_set1_epi8(0x3F));
    return _mm256_add_epi8(wrapped, _mm256_set1_epi8(0x21));
}

TARNWICK_AVX2 void encode_lines(const std::uint8_t* in, std::size_t lines, char* out) {
    const __m256i spread_first = load(enc_spread_first);
    const __m256i spread_second = load(enc_spread_second);
    const __m256i sum_first = load(enc_sum_first);
    const __m256i sum_second = load(enc_sum_second);
    const __m256i zero = _mm256_setzero_si256();

    for (std::size_t i = 0; i < lines; ++i, in += bytes_per_line, out += full_line_stride) {
        const __m256i first = load_lanes(in, in + 12);
        const __m256i second = load_lanes(in + 21, in + 29);
        const __m256i chars_first = encode_half(_mm256_shuffle_epi8(first, spread_first));
        const __m256i chars_second = encode_half(_mm256_shuffle_epi8(second, spread_second));
        const unsigned sum = sum_quads(
            _mm256_add_epi64(_mm256_sad_epu8(_mm256_and_si256(first, sum_first), zero),
                             _mm256_sad_epu8(_mm256_and_si256(second, sum_second), zero)));
        out[0] = standard_length_char;
        _mm256_storeu_si256(reinterpret_cast<__m256i_u*>(out + 1), chars_first);
        _mm256_storeu_si256(reinterpret_cast<__m256i_u*>(out + 29), chars_second);
        out[61] = enc_char(sum & 63u);
        out[62] = '\n';
    }
}

// The 24 bytes of the eight groups whose characters are in `chars`.
TARNWICK_AVX2 inline __m256i decode_half(__m256i chars, __m256i pack) {
    const __m256i values =
        _mm256_xor_si256(_mm256_and_si256(chars, _mm256_set1_epi8(0x3F)), _mm256_set1_epi8(0x20));
    const __m256i pairs = _mm256_maddubs_epi16(values, _mm256_set1_epi32(0x01400140));
    const __m256i words = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
    return _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(words, pack),
                                       _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7));
}

TARNWICK_AVX2 std::size_t decode_lines(const char* in, std::size_t len, std::size_t max_lines,
                                       std::uint8_t* out) {
    const __m256i bias_first = load(dec_bias_first);
    const __m256i limit_first = load(dec_limit_first);
    const __m256i bias_second = load(dec_bias_second);
    const __m256i limit_second = load(dec_limit_second);
    const __m256i pack = load(dec_pack);
    const __m256i sum_second = load(dec_sum_second);
    const __m256i zero = _mm256_setzero_si256();

    const std::size_t lines = std::min(max_lines, len / full_line_stride);
    std::size_t done = 0;
    for (; done < lines; ++done, in += full_line_stride, out += bytes_per_line) {
        const __m256i cols_first = loadu(in);
        const __m256i cols_second = loadu(in + 31);
        const __m256i out_of_range = _mm256_or_si256(
            _mm256_cmpgt_epi8(_mm256_add_epi8(cols_first, bias_first), limit_first),
            _mm256_cmpgt_epi8(_mm256_add_epi8(cols_second, bias_second), limit_second));

        const __m256i first = decode_half(loadu(in + 1), pack);
        const __m256i second = decode_half(loadu(in + 29), pack);
        const unsigned sum = sum_quads(
            _mm256_add_epi64(_mm256_sad_epu8(first, zero),
                             _mm256_sad_epu8(_mm256_and_si256(second, sum_second), zero)));
        const unsigned check = dec_value(in[61]);
        if (!_mm256_testz_si256(out_of_range, out_of_range) || ((sum - check) & 63u) != 0) break;

        // Bytes 0..31, then 21..36 and 37..44: nothing past the line.
        _mm256_storeu_si256(reinterpret_cast<__m256i_u*>(out), first);
        _mm_storeu_si128(reinterpret_cast<__m128i_u*>(out + 21), _mm256_castsi256_si128(second));
        _mm_storel_epi64(reinterpret_cast<__m128i_u*>(out + 37),
                         _mm256_extracti128_si256(second, 1));
    }
    return done;
}

} // namespace

const Kernel& avx2_kernel() {
    static constexpr Kernel kernel{"avx2", encode_lines, decode_lines};
    return kernel;
}

} // namespace tarnwick

#endif
