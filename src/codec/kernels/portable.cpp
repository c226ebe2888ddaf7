// The portable kernels, in plain C++: the fallback where there are no SIMD
// kernels. Like every kernel, they are tested against the reference kernels.
//
// Encoding looks up two characters at a time: a 12-bit half of a group
// indexes a table of 4096 character pairs of the line's alphabet. Decoding
// uuencoded lines works on eight characters at a time in a 64-bit word: one
// range check for all of them, then shifts and masks that pack their eight
// 6-bit values into two groups. Decoding base64 takes one table lookup per
// character; a group is taken when the OR of its four values has no
// base64_not_data bit. The GF(2^8) multiply-add looks up the products of
// each byte's two nibbles.
#include "format.hpp"
#include "kernels/crc32_kernels.hpp"
#include "kernels/gf_tables.hpp"
#include "kernels/kernels.hpp"
#include "kernels/lines.hpp"

#include <array>
#include <bit>
#include <cstring>

namespace tarnwick::detail {
namespace {

using Pair = std::array<char, 2>;

// The two characters of each 12-bit value: its high six bits, then its low six.
template <Alphabet alphabet>
constexpr std::array<Pair, 4096> char_pairs = [] {
    std::array<Pair, 4096> pairs{};
    for (unsigned v = 0; v < 4096; ++v)
        pairs[v] = {alphabet_char(alphabet, v >> 6u), alphabet_char(alphabet, v & 63u)};
    return pairs;
}();

constexpr std::uint64_t each_byte(std::uint8_t b) {
    return 0x0101010101010101u * b;
}

constexpr std::uint64_t reverse_bytes(std::uint64_t w) {
#if defined(__GNUC__)
    return __builtin_bswap64(w); // one instruction; GCC does not see the loop as one
#else
    std::uint64_t r = 0;
    for (unsigned i = 0; i < 8; ++i, w >>= 8u)
        r = r << 8u | (w & 0xFFu);
    return r;
#endif
}

// Eight bytes as a number, the first byte highest, whatever the byte order.
inline std::uint64_t load_big(const void* p) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    if constexpr (std::endian::native == std::endian::little) w = reverse_bytes(w);
    return w;
}

// Eight bytes as a number, the first byte lowest.
inline std::uint64_t load_little(const void* p) {
    std::uint64_t w;
    std::memcpy(&w, p, sizeof w);
    if constexpr (std::endian::native == std::endian::big) w = reverse_bytes(w);
    return w;
}

// Stores w with its highest byte first.
inline void store_big(std::uint64_t w, void* p) {
    if constexpr (std::endian::native == std::endian::little) w = reverse_bytes(w);
    std::memcpy(p, &w, sizeof w);
}

// Adds the bytes of w up in four 16-bit lanes; fold_sum gives their total.
// Eight words of 64-bit lanes stay far below 65536 per lane.
constexpr std::uint64_t lane_sums(std::uint64_t w) {
    return (w & 0x00FF00FF00FF00FFu) + ((w >> 8u) & 0x00FF00FF00FF00FFu);
}
constexpr unsigned fold_sum(std::uint64_t lanes) {
    return static_cast<unsigned>((lanes * 0x0001000100010001u) >> 48u);
}

// Writes the four characters of the 24-bit group value `bits`.
template <Alphabet alphabet> inline void put_group(std::uint64_t bits, char* out) {
    std::memcpy(out, char_pairs<alphabet>[(bits >> 12u) & 0xFFFu].data(), 2);
    std::memcpy(out + 2, char_pairs<alphabet>[bits & 0xFFFu].data(), 2);
}

// Bytes 0..41 of the line are read six at a time (two groups, from an
// eight-byte load), bytes 42..44 as the last group. Inlined into each
// line loop, which the compiler would not do by itself for two callers.
template <Alphabet alphabet>
[[gnu::always_inline]] inline unsigned encode_groups(const std::uint8_t* in, char* out) {
    std::uint64_t lanes = 0;
    for (std::size_t k = 0; k < 7; ++k) {
        const std::uint64_t six = load_big(in + 6 * k) >> 16u;
        put_group<alphabet>(six >> 24u, out + 8 * k);
        put_group<alphabet>(six, out + 4 + 8 * k);
        lanes += lane_sums(six);
    }
    const std::uint64_t last = std::uint64_t{in[42]} << 16u | std::uint64_t{in[43]} << 8u | in[44];
    put_group<alphabet>(last, out + 56);
    return fold_sum(lanes + lane_sums(last));
}

template <LineForm form> void encode_lines(const std::uint8_t* in, std::size_t lines, char* out) {
    encode_line_run<form>(in, lines, out, encode_groups<form.alphabet>);
}

// Has the top bit of some byte set when a byte of w is not a standard group
// character (only the top bits count). A borrow or carry from one byte into
// the next comes only from a byte that is itself out of range, so the test
// is exact for the word as a whole.
constexpr std::uint64_t out_of_range(std::uint64_t w) {
    const std::uint64_t below = (w - each_byte(standard_group_lowest)) & ~w;
    const std::uint64_t above = (w + each_byte(0x7F - standard_group_highest)) | w;
    return below | above;
}

// The six bytes of eight in-range characters (the first in the lowest byte
// of w), as the high six bytes of the result, first byte highest: the
// 6-bit values (c - 0x20) & 0x3F, joined in pairs, then in fours.
constexpr std::uint64_t six_bytes(std::uint64_t w) {
    const std::uint64_t v = (w - each_byte(0x20)) & each_byte(0x3F);
    // Each 16-bit lane: the value of its first character, then its second.
    const std::uint64_t pairs = (v & 0x003F003F003F003Fu) << 6u | ((v >> 8u) & 0x003F003F003F003Fu);
    // Each 32-bit lane: a 24-bit group value.
    const std::uint64_t groups =
        (pairs & 0x00000FFF00000FFFu) << 12u | ((pairs >> 16u) & 0x00000FFF00000FFFu);
    return groups << 40u | (groups >> 32u) << 16u;
}

// Columns 1..60 are read as seven words of two groups each and an eighth
// word, columns 53..60, whose upper half is the last group. Each word's six
// bytes are stored as eight; the next store or the last group overwrites
// the two extra ones, all within the line's 45 bytes. Without a checksum
// the sum goes unused, and the compiler drops it.
template <LineForm form> bool decode_standard_line(const char* line, std::uint8_t* out) {
    if (line[0] != standard_length_char || line[form.stride() - 1] != '\n') return false;
    std::uint64_t bad = 0;
    std::uint64_t lanes = 0;
#pragma GCC unroll 7
    for (std::size_t k = 0; k < 7; ++k) {
        const std::uint64_t w = load_little(line + 1 + 8 * k);
        bad |= out_of_range(w);
        const std::uint64_t bytes = six_bytes(w);
        store_big(bytes, out + 6 * k);
        lanes += lane_sums(bytes);
    }
    const std::uint64_t w = load_little(line + 53);
    bad |= out_of_range(w);
    const std::uint64_t last = six_bytes(w) >> 16u & 0xFFFFFFu;
    out[42] = static_cast<std::uint8_t>(last >> 16u);
    out[43] = static_cast<std::uint8_t>(last >> 8u);
    out[44] = static_cast<std::uint8_t>(last);
    const unsigned sum = fold_sum(lanes + lane_sums(last));
    return (bad & each_byte(0x80)) == 0 &&
           (!form.checksum || line[form.checksum_at()] == enc_char(sum & 63u));
}

template <LineForm form>
std::size_t decode_lines(const char* in, std::size_t len, std::size_t max_lines,
                         std::uint8_t* out) {
    return decode_line_run<form>(in, len, max_lines, out, decode_standard_line<form>);
}

constexpr std::array<std::uint8_t, 256> base64_values = [] {
    std::array<std::uint8_t, 256> table{};
    for (unsigned c = 0; c < 256; ++c)
        table[c] = static_cast<std::uint8_t>(base64_value(static_cast<char>(c)));
    return table;
}();

inline unsigned value_of(char c) {
    return base64_values[static_cast<unsigned char>(c)];
}

std::size_t base64_decode_groups(const char* in, std::size_t len, std::uint8_t* out) {
    const std::size_t groups = len / 4;
    for (std::size_t g = 0; g < groups; ++g, in += 4, out += 3) {
        const unsigned a = value_of(in[0]), b = value_of(in[1]);
        const unsigned c = value_of(in[2]), d = value_of(in[3]);
        if (((a | b | c | d) & base64_not_data) != 0) return g;
        const unsigned bits = a << 18u | b << 12u | c << 6u | d;
        out[0] = static_cast<std::uint8_t>(bits >> 16u);
        out[1] = static_cast<std::uint8_t>(bits >> 8u);
        out[2] = static_cast<std::uint8_t>(bits);
    }
    return groups;
}

std::size_t base64_decode_lines(const char* in, std::size_t len, std::size_t length, bool cr,
                                std::size_t max_lines, std::uint8_t* out) {
    return decode_base64_line_run(in, len, length, cr, max_lines, out, base64_decode_groups);
}

} // namespace

const Kernels& portable_kernels() {
    static constexpr Kernels kernels = kernel_table(
        "portable", [](auto form) { return encode_lines<decltype(form)::value>; },
        [](auto form) { return decode_lines<decltype(form)::value>; }, base64_decode_groups,
        base64_decode_lines, gf_mul_add_by_nibbles, crc32_portable);
    return kernels;
}

} // namespace tarnwick::detail
