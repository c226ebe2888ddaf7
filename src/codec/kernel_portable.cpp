// The portable kernel, in plain C++: the fallback where there is no SIMD
// kernel. Like every kernel, it is tested against the reference kernel.
//
// Encoding looks up two characters at a time: a 12-bit half of a group
// indexes a table of 4096 character pairs. Decoding works on eight
// characters at a time in a 64-bit word: one range check for all of them,
// then shifts and masks that pack their eight 6-bit values into two groups.
#include "format.hpp"
#include "kernels.hpp"

#include <array>
#include <bit>
#include <cstring>

namespace tarnwick {
namespace {

using Pair = std::array<char, 2>;

// The two characters of each 12-bit value: its high six bits, then its low six.
constexpr std::array<Pair, 4096> enc_pairs = [] {
    std::array<Pair, 4096> pairs{};
    for (unsigned v = 0; v < 4096; ++v)
        pairs[v] = {enc_char(v >> 6u), enc_char(v & 63u)};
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
inline void put_group(std::uint64_t bits, char* out) {
    std::memcpy(out, enc_pairs[(bits >> 12u) & 0xFFFu].data(), 2);
    std::memcpy(out + 2, enc_pairs[bits & 0xFFFu].data(), 2);
}

// Bytes 0..41 of the line are read six at a time (two groups, from an
// eight-byte load), bytes 42..44 as the last group.
void encode_lines(const std::uint8_t* in, std::size_t lines, char* out) {
    for (std::size_t i = 0; i < lines; ++i, in += bytes_per_line, out += full_line_stride) {
        out[0] = standard_length_char;
        std::uint64_t lanes = 0;
        for (std::size_t k = 0; k < 7; ++k) {
            const std::uint64_t six = load_big(in + 6 * k) >> 16u;
            put_group(six >> 24u, out + 1 + 8 * k);
            put_group(six, out + 5 + 8 * k);
            lanes += lane_sums(six);
        }
        const std::uint64_t last =
            std::uint64_t{in[42]} << 16u | std::uint64_t{in[43]} << 8u | in[44];
        put_group(last, out + 57);
        const unsigned sum = fold_sum(lanes + lane_sums(last));
        out[61] = enc_char(sum & 63u);
        out[62] = '\n';
    }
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
// the two extra ones, all within the line's 45 bytes.
bool decode_standard_line(const char* line, std::uint8_t* out) {
    if (line[0] != standard_length_char || line[62] != '\n') return false;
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
    return (bad & each_byte(0x80)) == 0 && line[61] == enc_char(sum & 63u);
}

std::size_t decode_lines(const char* in, std::size_t len, std::size_t max_lines,
                         std::uint8_t* out) {
    std::size_t done = 0;
    while (done < max_lines && len >= full_line_stride && decode_standard_line(in, out)) {
        ++done;
        in += full_line_stride;
        len -= full_line_stride;
        out += bytes_per_line;
    }
    return done;
}

} // namespace

const Kernel& portable_kernel() {
    static constexpr Kernel kernel{"portable", encode_lines, decode_lines};
    return kernel;
}

} // namespace tarnwick
