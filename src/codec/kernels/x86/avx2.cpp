// The kernels for AVX2.
//
// Whole lines: each line is two overlapping halves of eight groups (groups
// 0..7 and 7..14), one 32-byte vector each, so both halves use the same
// shuffles and no load or store leaves the line.
//
// Encoding: each 128-bit lane is loaded with the twelve bytes of its four
// groups, a byte shuffle lays each group b0 b1 b2 out as b1 b0 b2 b1, and a
// multiply-high / multiply-low pair moves the four 6-bit fields into their
// own bytes. For uuencoded lines ((v - 1) & 63) + 0x21 makes them
// characters; for base64 each value gets the offset from it to its
// character, which a shuffle picks by the value's range.
//
// Decoding lines: two loads cover the line for the range checks (signed
// compares after a per-column bias); two more put the groups of each half
// on four-byte boundaries for the multiply-add packing. The checksum is a
// sum of absolute differences over the decoded bytes; a classic line has
// none, and the second range check ends one column earlier.
//
// Decoding base64 groups: eight groups, 32 characters, per vector.
// Checking: each character's low nibble and high nibble pick a byte from
// one 16-entry table each; the character is outside the alphabet exactly
// when the two bytes share a set bit. The tables are made below from
// base64_value: the high nibbles whose sets of non-alphabet low nibbles are
// equal form a class with a bit of its own, and the low-nibble table holds,
// for each low nibble, the bits of the classes in which it is not data.
// Translating: each character gets the offset from it to its value, which
// depends on its high nibble alone except for '/', which shares its high
// nibble with '+' and is moved to the free entry below it. Packing as for
// lines. After the first vector, each vector starts eight groups on, except
// the last, which ends at the last whole group and so overlaps the one
// before; fewer than eight groups go to the portable kernel. Every load and
// store stays within the groups, so within the caller's buffers.
//
// GF(2^8) multiply-add: the products of each byte's low and high nibble
// are two byte shuffles of the constant's nibble products (gf_tables.hpp),
// 32 bytes at a time. The destination rows go a few at a time through the
// whole run, their nibble products held in registers, each vector of the
// source split into its nibbles once for all of them. A run that is not a
// whole number of vectors ends with a vector over its last 32 bytes, which
// overlaps the one before; runs shorter than a vector are taken one byte
// at a time.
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
#include <immintrin.h>

namespace tarnwick::detail {
namespace {

#define TARNWICK_AVX2 __attribute__((target("avx2")))
// A run of lines: the loop of lines.hpp and the work on one line inlined
// into one function of these instructions (the loop's own function has
// none, so the compiler would not inline the line into it).
#define TARNWICK_AVX2_LINES __attribute__((target("avx2"), flatten))

using Bytes32 = ByteTable<32>;

// A 16-entry table, once in each 128-bit lane, as the byte shuffle wants it.
constexpr Bytes32 both_lanes(const std::array<std::uint8_t, 16>& table) {
    return make_table<32>([&](unsigned i) { return table[i % 16]; });
}

TARNWICK_AVX2 inline __m256i load(const Bytes32& bytes) {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(bytes.data()));
}

TARNWICK_AVX2 inline __m256i loadu(const void* p) {
    return _mm256_loadu_si256(static_cast<const __m256i_u*>(p));
}

TARNWICK_AVX2 inline void storeu(void* p, __m256i v) {
    _mm256_storeu_si256(static_cast<__m256i_u*>(p), v);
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

// The three bytes of each group word, most significant first, twelve per
// lane, the rest zero.
alignas(32) constexpr Bytes32 pack_groups = make_table<32>([](unsigned i) {
    return i % 16 < 12 ? pack_pick(i % 16) : 0x80u;
});

// The 24 bytes of the eight groups whose 6-bit values are in `values`: 16
// in the low lane, 8 in the high one.
TARNWICK_AVX2 inline __m256i pack_values(__m256i values, __m256i pack) {
    const __m256i pairs =
        _mm256_maddubs_epi16(values, _mm256_set1_epi32(static_cast<int>(pair_weights)));
    const __m256i words = _mm256_madd_epi16(pairs, _mm256_set1_epi32(word_weights));
    return _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(words, pack),
                                       _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7));
}

// ---------------------------------------------------------------------------
// Encoding lines.

// Within each lane, dword g holds b1 b0 b2 b1 of the lane's group g, whose
// bytes start at `first[lane]` + 3 * g.
constexpr Bytes32 spread(unsigned first_low, unsigned first_high) {
    return make_table<32>([=](unsigned i) {
        const unsigned first = i < 16 ? first_low : first_high;
        return first + 3 * (i % 16 / 4) + spread_pick(i);
    });
}
// The first half's lanes hold input bytes 0.. and 12..; the second half's
// 21.. and 29.., whose groups 11..14 start at 33, four bytes in.
alignas(32) constexpr Bytes32 enc_spread_first = spread(0, 0);
alignas(32) constexpr Bytes32 enc_spread_second = spread(0, 4);

// The lane bytes that belong to each half for the line sum, so that every
// input byte is counted once: 0..11 | 12..23 and 24..32 | 33..44.
alignas(32) constexpr Bytes32 enc_sum_first = make_table<32>([](unsigned i) {
    return i % 16 < 12 ? 0xFFu : 0u;
});
alignas(32) constexpr Bytes32 enc_sum_second = make_table<32>([](unsigned i) {
    const bool used = i < 16 ? (i >= 3 && i < 12) : i >= 20;
    return used ? 0xFFu : 0u;
});

// Base64: a value's offset to its character depends only on its range
// (A-Z, a-z, 0-9, '+', '/'), which offset_entry numbers from the value.
constexpr unsigned offset_entry(unsigned v) {
    return (v > 51 ? v - 51 : 0) + (v > 25 ? 1 : 0);
}

// A table of 16 byte offsets, each taking every x that falls in its entry
// to target(x); consistent when all the x of an entry need the same offset.
struct OffsetTable {
    std::array<std::uint8_t, 16> offsets{};
    bool consistent = true;
};

// The offsets for the x below `count` that are `member`s.
template <typename Member, typename Entry, typename Target>
constexpr OffsetTable make_offsets(unsigned count, Member member, Entry entry, Target target) {
    OffsetTable t;
    std::array<bool, 16> used{};
    for (unsigned x = 0; x < count; ++x) {
        if (!member(x)) continue;
        const auto offset = static_cast<std::uint8_t>(target(x) - x);
        const unsigned e = entry(x);
        if (used[e] && t.offsets[e] != offset) t.consistent = false;
        used[e] = true;
        t.offsets[e] = offset;
    }
    return t;
}

constexpr OffsetTable char_offsets = make_offsets(
    64, [](unsigned) { return true; }, offset_entry,
    [](unsigned v) { return static_cast<unsigned>(base64_char(v)); });
static_assert(char_offsets.consistent, "values that share an offset entry need one offset");

alignas(32) constexpr Bytes32 base64_char_offsets = both_lanes(char_offsets.offsets);

// The characters of the 6-bit values in `values`.
template <Alphabet alphabet> struct CharsOf;

template <> struct CharsOf<Alphabet::uu> {
    TARNWICK_AVX2 __m256i operator()(__m256i values) const {
        const __m256i wrapped =
            _mm256_and_si256(_mm256_sub_epi8(values, _mm256_set1_epi8(1)), _mm256_set1_epi8(0x3F));
        return _mm256_add_epi8(wrapped, _mm256_set1_epi8(0x21));
    }
};

template <> struct CharsOf<Alphabet::base64> {
    TARNWICK_AVX2 __m256i operator()(__m256i values) const {
        // cmpgt gives -1 above 25, which the subtraction turns into +1.
        const __m256i entry = _mm256_sub_epi8(_mm256_subs_epu8(values, _mm256_set1_epi8(51)),
                                              _mm256_cmpgt_epi8(values, _mm256_set1_epi8(25)));
        return _mm256_add_epi8(values, _mm256_shuffle_epi8(load(base64_char_offsets), entry));
    }
};

// The 6-bit fields of the eight groups in `spread_groups`, each in a byte.
TARNWICK_AVX2 inline __m256i group_fields(__m256i spread_groups) {
    const __m256i high_fields =
        _mm256_mulhi_epu16(_mm256_and_si256(spread_groups, _mm256_set1_epi32(0x0FC0FC00)),
                           _mm256_set1_epi32(0x04000040));
    const __m256i low_fields =
        _mm256_mullo_epi16(_mm256_and_si256(spread_groups, _mm256_set1_epi32(0x003F03F0)),
                           _mm256_set1_epi32(0x01000010));
    return _mm256_or_si256(high_fields, low_fields);
}

// The line loops take the constant tables in the loop body: the compiler
// keeps them in registers across the lines.
template <Alphabet alphabet> struct GroupEncoder {
    // Groups 0..7 to out[0, 32), groups 7..14 to out[28, 60).
    TARNWICK_AVX2 unsigned operator()(const std::uint8_t* in, char* out) const {
        const CharsOf<alphabet> chars_of;
        const __m256i first = load_lanes(in, in + 12);
        const __m256i second = load_lanes(in + 21, in + 29);
        storeu(out, chars_of(group_fields(_mm256_shuffle_epi8(first, load(enc_spread_first)))));
        storeu(out + 28,
               chars_of(group_fields(_mm256_shuffle_epi8(second, load(enc_spread_second)))));
        const __m256i zero = _mm256_setzero_si256();
        return sum_quads(_mm256_add_epi64(
            _mm256_sad_epu8(_mm256_and_si256(first, load(enc_sum_first)), zero),
            _mm256_sad_epu8(_mm256_and_si256(second, load(enc_sum_second)), zero)));
    }
};

template <LineForm form>
TARNWICK_AVX2_LINES void encode_lines(const std::uint8_t* in, std::size_t lines, char* out) {
    encode_line_run<form>(in, lines, out, GroupEncoder<form.alphabet>{});
}

// ---------------------------------------------------------------------------
// Decoding lines.

// Range checks as signed compares: column + bias must not be greater than
// limit. bias = 0x80 - low and limit = high - low - 0x80 map low..high onto
// -128..limit. Columns 0..31 and the last 32 of the line (31..62, or 30..61
// on a classic line).
struct Range {
    unsigned low, high;
};
template <LineForm form> constexpr Range column_range(std::size_t col) {
    if (col == 0) return {standard_length_char, standard_length_char};
    if (col <= 60) return {standard_group_lowest, standard_group_highest};
    // The checksum character is enc_char(some value).
    if (form.checksum && col == form.checksum_at()) return {0x21, 0x60};
    return {'\n', '\n'};
}
template <LineForm form> constexpr std::size_t second_cols = form.stride() - 32;
template <LineForm form> constexpr Bytes32 range_bias(std::size_t first_col) {
    return make_table<32>(
        [=](unsigned i) { return 0x80u - column_range<form>(first_col + i).low; });
}
template <LineForm form> constexpr Bytes32 range_limit(std::size_t first_col) {
    return make_table<32>([=](unsigned i) {
        const Range r = column_range<form>(first_col + i);
        return r.high - r.low + 0x80u; // as a signed byte: high - low - 128
    });
}
template <LineForm form> alignas(32) constexpr Bytes32 dec_bias_first = range_bias<form>(0);
template <LineForm form> alignas(32) constexpr Bytes32 dec_limit_first = range_limit<form>(0);
template <LineForm form>
alignas(32) constexpr Bytes32 dec_bias_second = range_bias<form>(second_cols<form>);
template <LineForm form>
alignas(32) constexpr Bytes32 dec_limit_second = range_limit<form>(second_cols<form>);

// The second half's bytes 0..2 repeat the first half's 21..23.
alignas(32) constexpr Bytes32 dec_sum_second = make_table<32>([](unsigned i) {
    return i >= 3 ? 0xFFu : 0u;
});

// The 6-bit values of the uuencoded characters in `chars`.
TARNWICK_AVX2 inline __m256i uu_values(__m256i chars) {
    return _mm256_xor_si256(_mm256_and_si256(chars, _mm256_set1_epi8(0x3F)),
                            _mm256_set1_epi8(0x20));
}

template <LineForm form> struct LineDecoder {
    TARNWICK_AVX2 bool operator()(const char* in, std::uint8_t* out) const {
        const __m256i cols_first = loadu(in);
        const __m256i cols_second = loadu(in + second_cols<form>);
        const __m256i out_of_range = _mm256_or_si256(
            _mm256_cmpgt_epi8(_mm256_add_epi8(cols_first, load(dec_bias_first<form>)),
                              load(dec_limit_first<form>)),
            _mm256_cmpgt_epi8(_mm256_add_epi8(cols_second, load(dec_bias_second<form>)),
                              load(dec_limit_second<form>)));

        const __m256i pack = load(pack_groups);
        const __m256i first = pack_values(uu_values(loadu(in + 1)), pack);
        const __m256i second = pack_values(uu_values(loadu(in + 29)), pack);
        if (!_mm256_testz_si256(out_of_range, out_of_range)) return false;
        if constexpr (form.checksum) {
            const __m256i zero = _mm256_setzero_si256();
            const unsigned sum = sum_quads(_mm256_add_epi64(
                _mm256_sad_epu8(first, zero),
                _mm256_sad_epu8(_mm256_and_si256(second, load(dec_sum_second)), zero)));
            if (((sum - dec_value(in[form.checksum_at()])) & 63u) != 0) return false;
        }

        // Bytes 0..31, then 21..36 and 37..44: nothing past the line.
        storeu(out, first);
        _mm_storeu_si128(reinterpret_cast<__m128i_u*>(out + 21), _mm256_castsi256_si128(second));
        _mm_storel_epi64(reinterpret_cast<__m128i_u*>(out + 37),
                         _mm256_extracti128_si256(second, 1));
        return true;
    }
};

template <LineForm form>
TARNWICK_AVX2_LINES std::size_t decode_lines(const char* in, std::size_t len, std::size_t max_lines,
                                             std::uint8_t* out) {
    return decode_line_run<form>(in, len, max_lines, out, LineDecoder<form>{});
}

// ---------------------------------------------------------------------------
// Decoding base64 groups.

constexpr bool is_data(unsigned c) {
    return base64_value(static_cast<char>(c)) != base64_not_data;
}

struct NibbleTables {
    std::array<std::uint8_t, 16> low{}, high{};
};

constexpr NibbleTables make_nibble_tables() {
    // The low nibbles that are not data, for each high nibble, as 16 bits.
    std::array<unsigned, 16> not_data{};
    for (unsigned c = 0; c < 256; ++c)
        if (!is_data(c)) not_data[c >> 4] |= 1u << (c & 15u);
    // One bit per class; a ninth class would write past the array, which
    // fails to compile.
    std::array<unsigned, 8> class_sets{};
    unsigned classes = 0;
    NibbleTables t;
    for (unsigned high = 0; high < 16; ++high) {
        unsigned k = 0;
        while (k < classes && class_sets[k] != not_data[high])
            ++k;
        if (k == classes) class_sets[classes++] = not_data[high];
        t.high[high] = static_cast<std::uint8_t>(1u << k);
    }
    for (unsigned k = 0; k < classes; ++k)
        for (unsigned low = 0; low < 16; ++low)
            if ((class_sets[k] >> low & 1u) != 0) t.low[low] |= static_cast<std::uint8_t>(1u << k);
    return t;
}
constexpr NibbleTables nibble_tables = make_nibble_tables();

alignas(32) constexpr Bytes32 low_nibble_classes = both_lanes(nibble_tables.low);
alignas(32) constexpr Bytes32 high_nibble_classes = both_lanes(nibble_tables.high);

// The entry of a character in the offset table: its high nibble, one less
// for '/'.
constexpr unsigned value_offset_entry(unsigned c) {
    return (c >> 4) - (c == '/' ? 1u : 0u);
}

constexpr OffsetTable value_offsets =
    make_offsets(128, is_data, value_offset_entry, [](unsigned c) {
        return static_cast<unsigned>(base64_value(static_cast<char>(c)));
    });
static_assert(value_offsets.consistent, "characters that share an offset entry need one offset");

alignas(32) constexpr Bytes32 base64_value_offsets = both_lanes(value_offsets.offsets);

TARNWICK_AVX2 std::size_t base64_decode_groups(const char* in, std::size_t len, std::uint8_t* out) {
    const std::size_t groups = len / 4;
    if (groups < 8) return portable_kernels().base64_decode_groups(in, len, out);

    const __m256i low_classes = load(low_nibble_classes);
    const __m256i high_classes = load(high_nibble_classes);
    const __m256i offsets = load(base64_value_offsets);
    const __m256i pack = load(pack_groups);
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i slash = _mm256_set1_epi8('/');
    const __m256i zero = _mm256_setzero_si256();

    for (std::size_t at = 0;; at = std::min(at + 8, groups - 8)) {
        const __m256i chars = loadu(in + 4 * at);
        const __m256i high = _mm256_and_si256(_mm256_srli_epi32(chars, 4), nibble);
        const __m256i low = _mm256_and_si256(chars, nibble);
        const __m256i low_bits = _mm256_shuffle_epi8(low_classes, low);
        const __m256i high_bits = _mm256_shuffle_epi8(high_classes, high);
        const bool all_data = _mm256_testz_si256(low_bits, high_bits) != 0;

        // cmpeq gives -1 for '/', which moves it to the entry below its own.
        const __m256i entry = _mm256_add_epi8(high, _mm256_cmpeq_epi8(chars, slash));
        const __m256i values = _mm256_add_epi8(chars, _mm256_shuffle_epi8(offsets, entry));
        const __m256i bytes = pack_values(values, pack);
        _mm_storeu_si128(reinterpret_cast<__m128i_u*>(out + 3 * at), _mm256_castsi256_si128(bytes));
        _mm_storel_epi64(reinterpret_cast<__m128i_u*>(out + 3 * at + 16),
                         _mm256_extracti128_si256(bytes, 1));

        if (!all_data) {
            const auto data = static_cast<unsigned>(_mm256_movemask_epi8(
                _mm256_cmpeq_epi8(_mm256_and_si256(low_bits, high_bits), zero)));
            return at + static_cast<unsigned>(std::countr_zero(~data)) / 4;
        }
        if (at + 8 == groups) return groups;
    }
}

TARNWICK_AVX2_LINES std::size_t base64_decode_lines(const char* in, std::size_t len,
                                                    std::size_t length, bool cr,
                                                    std::size_t max_lines, std::uint8_t* out) {
    return decode_base64_line_run(in, len, length, cr, max_lines, out, base64_decode_groups);
}

// ---------------------------------------------------------------------------
// GF(2^8) multiply-add.

TARNWICK_AVX2 inline __m256i broadcast_lanes(const std::array<std::uint8_t, 16>& table) {
    return _mm256_broadcastsi128_si256(
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(table.data())));
}

// A vector of the source split into its nibbles.
struct Nibbles {
    __m256i low, high;
};

TARNWICK_AVX2 inline Nibbles nibbles_at(const std::uint8_t* src) {
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i x = loadu(src);
    return {_mm256_and_si256(x, nibble), _mm256_and_si256(_mm256_srli_epi64(x, 4), nibble)};
}

// A constant's nibble products in both lanes of a register each.
struct Products {
    __m256i low, high;
};

TARNWICK_AVX2 inline Products products_of(std::uint8_t c) {
    const GfNibbleProducts& t = gf_nibble_products[c];
    return {broadcast_lanes(t.low), broadcast_lanes(t.high)};
}

TARNWICK_AVX2 inline __m256i products(const Nibbles& x, const Products& t) {
    return _mm256_xor_si256(_mm256_shuffle_epi8(t.low, x.low), _mm256_shuffle_epi8(t.high, x.high));
}

// Up to this many rows at once, their products held in registers for the
// whole run (two a row, with the source's nibbles and a mask beside them
// within the 16 registers), so that a vector of the source costs each
// row two shuffles, two XORs, a load and a store.
constexpr std::size_t rows_at_once = 5;

// dst[k][0, len) ^= c[k] * src[0, len) for k below `rows` (at most
// rows_at_once), len at least 32.
template <std::size_t rows>
TARNWICK_AVX2 inline void gf_mul_add_rows_at_once(const std::uint8_t* src, std::size_t len,
                                                  std::uint8_t* const* dst, const std::uint8_t* c) {
    Products t[rows];
    for (std::size_t k = 0; k < rows; ++k)
        t[k] = products_of(c[k]);
    std::size_t at = 0;
    for (; len - at > 64; at += 32) {
        const Nibbles x = nibbles_at(src + at);
        for (std::size_t k = 0; k < rows; ++k)
            storeu(dst[k] + at, _mm256_xor_si256(loadu(dst[k] + at), products(x, t[k])));
    }
    // The last 32 to 64 bytes of the run, as two vectors that may overlap:
    // both of a row's vectors are loaded before either is stored, so the
    // overlap gets the same bytes from both (and no load waits for a store
    // to part of it).
    const std::size_t last = len - 32;
    const Nibbles x = nibbles_at(src + at), y = nibbles_at(src + last);
    for (std::size_t k = 0; k < rows; ++k) {
        const __m256i first = _mm256_xor_si256(loadu(dst[k] + at), products(x, t[k]));
        const __m256i second = _mm256_xor_si256(loadu(dst[k] + last), products(y, t[k]));
        storeu(dst[k] + at, first);
        storeu(dst[k] + last, second);
    }
}

TARNWICK_AVX2 void gf_mul_add(const std::uint8_t* src, std::size_t len, std::uint8_t* const* dst,
                              const std::uint8_t* c, std::size_t rows) {
    if (len < 32) return gf_mul_add_by_nibbles(src, len, dst, c, rows);
    std::size_t k = 0;
    for (; rows - k >= rows_at_once; k += rows_at_once)
        gf_mul_add_rows_at_once<rows_at_once>(src, len, dst + k, c + k);
    switch (rows - k) {
    case 4:
        return gf_mul_add_rows_at_once<4>(src, len, dst + k, c + k);
    case 3:
        return gf_mul_add_rows_at_once<3>(src, len, dst + k, c + k);
    case 2:
        return gf_mul_add_rows_at_once<2>(src, len, dst + k, c + k);
    case 1:
        return gf_mul_add_rows_at_once<1>(src, len, dst + k, c + k);
    default:
        return;
    }
}

} // namespace

const Kernels& avx2_kernels() {
    static constexpr Kernels kernels = kernel_table(
        "avx2", [](auto form) { return encode_lines<decltype(form)::value>; },
        [](auto form) { return decode_lines<decltype(form)::value>; }, base64_decode_groups,
        base64_decode_lines, gf_mul_add, crc32_pclmul);
    return kernels;
}

} // namespace tarnwick::detail

#endif
