// The base64 kernel for AVX2: eight groups, 32 characters, per vector.
//
// Checking: each character's low nibble and high nibble pick a byte from one
// 16-entry table each; the character is outside the alphabet exactly when
// the two bytes share a set bit. The tables are made below from
// base64_value: the high nibbles whose sets of non-alphabet low nibbles are
// equal form a class with a bit of its own, and the low-nibble table holds,
// for each low nibble, the bits of the classes in which it is not data.
//
// Translating: each character gets the offset from it to its value, which
// depends on its high nibble alone except for '/', which shares its high
// nibble with '+' and is moved to the free entry below it.
//
// Packing: a multiply-add joins the values in pairs, a second one joins the
// pairs into a 24-bit word per group; a byte shuffle and a lane permute put
// the 24 bytes of the eight groups together.
//
// After the first vector, each vector starts eight groups on, except the
// last, which ends at the last whole group and so overlaps the one before;
// fewer than eight groups go to the portable kernel. Every load and store
// stays within the groups, so within the caller's buffers.
#if defined(__x86_64__)

#include "base64_kernels.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <immintrin.h>

namespace tarnwick {
namespace {

#define TARNWICK_AVX2 __attribute__((target("avx2")))

using Bytes32 = std::array<std::uint8_t, 32>;

// A 16-entry table, once in each 128-bit lane, as the byte shuffle wants it.
constexpr Bytes32 both_lanes(const std::array<std::uint8_t, 16>& table) {
    Bytes32 bytes{};
    for (unsigned i = 0; i < 32; ++i)
        bytes[i] = table[i % 16];
    return bytes;
}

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
constexpr unsigned offset_entry(unsigned c) {
    return (c >> 4) - (c == '/' ? 1u : 0u);
}

struct OffsetTable {
    std::array<std::uint8_t, 16> offsets{};
    bool consistent = true; // every character of an entry has the same offset
};

constexpr OffsetTable make_offset_table() {
    OffsetTable t;
    std::array<bool, 16> used{};
    for (unsigned c = 0; c < 128; ++c) {
        if (!is_data(c)) continue;
        const auto offset = static_cast<std::uint8_t>(base64_value(static_cast<char>(c)) - c);
        const unsigned entry = offset_entry(c);
        if (used[entry] && t.offsets[entry] != offset) t.consistent = false;
        used[entry] = true;
        t.offsets[entry] = offset;
    }
    return t;
}
constexpr OffsetTable offset_table = make_offset_table();
static_assert(offset_table.consistent, "characters that share an offset entry need one offset");

alignas(32) constexpr Bytes32 value_offsets = both_lanes(offset_table.offsets);

// The three bytes of each group word, most significant first, twelve per
// lane, the rest zero.
alignas(32) constexpr Bytes32 pack_groups = [] {
    Bytes32 bytes{};
    for (unsigned i = 0; i < 32; ++i) {
        const unsigned j = i % 16;
        bytes[i] = static_cast<std::uint8_t>(j < 12 ? 4 * (j / 3) + 2 - j % 3 : 0x80u);
    }
    return bytes;
}();

TARNWICK_AVX2 inline __m256i load(const Bytes32& bytes) {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(bytes.data()));
}

TARNWICK_AVX2 std::size_t decode_groups(const char* in, std::size_t len, std::uint8_t* out) {
    const std::size_t groups = len / 4;
    if (groups < 8) return portable_base64_kernel().decode_groups(in, len, out);

    const __m256i low_classes = load(low_nibble_classes);
    const __m256i high_classes = load(high_nibble_classes);
    const __m256i offsets = load(value_offsets);
    const __m256i pack = load(pack_groups);
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    const __m256i slash = _mm256_set1_epi8('/');
    const __m256i zero = _mm256_setzero_si256();

    for (std::size_t at = 0;; at = std::min(at + 8, groups - 8)) {
        const __m256i chars = _mm256_loadu_si256(reinterpret_cast<const __m256i_u*>(in + 4 * at));
        const __m256i high = _mm256_and_si256(_mm256_srli_epi32(chars, 4), nibble);
        const __m256i low = _mm256_and_si256(chars, nibble);
        const __m256i low_bits = _mm256_shuffle_epi8(low_classes, low);
        const __m256i high_bits = _mm256_shuffle_epi8(high_classes, high);
        const bool all_data = _mm256_testz_si256(low_bits, high_bits) != 0;

        // cmpeq gives -1 for '/', which moves it to the entry below its own.
        const __m256i entry = _mm256_add_epi8(high, _mm256_cmpeq_epi8(chars, slash));
        const __m256i values = _mm256_add_epi8(chars, _mm256_shuffle_epi8(offsets, entry));
        const __m256i pairs = _mm256_maddubs_epi16(values, _mm256_set1_epi32(0x01400140));
        const __m256i words = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
        const __m256i bytes = _mm256_permutevar8x32_epi32(
            _mm256_shuffle_epi8(words, pack), _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7));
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

} // namespace

const Base64Kernel& avx2_base64_kernel() {
    static constexpr Base64Kernel kernel{"avx2", decode_groups};
    return kernel;
}

} // namespace tarnwick

#endif
