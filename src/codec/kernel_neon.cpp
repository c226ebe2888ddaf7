// Whole-line kernels for AArch64 (NEON, which every AArch64 CPU has): each
// line is two overlapping halves of eight groups (groups 0..7 and 7..14,
// input bytes 0..23 and 21..44, columns 1..32 and 29..60), so both halves
// use the same code and no load or store leaves the line.
//
// The 8-byte structure loads and stores take the groups apart and put them
// back together: vld3_u8 splits 24 bytes into the first, second and third
// bytes of eight groups, vst4_u8 writes the four characters of each group
// in order; decoding is vld4_u8 and vst3_u8 the other way round. In
// between, shifts with insert (vsri, vsli) join the bit fields.
#if defined(__aarch64__)

#include "format.hpp"
#include "kernels.hpp"

#include <algorithm>
#include <arm_neon.h>

namespace tarnwick {
namespace {

// The lanes whose group each half counts in the line sum: all of the first
// half, all but group 7 (lane 0) of the second.
uint8x8_t first_half_lanes() {
    return vdup_n_u8(0xFF);
}
uint8x8_t second_half_lanes() {
    return vcreate_u8(0xFFFFFFFFFFFFFF00u);
}

// The sum, modulo 256 (enough for the line sum modulo 64), of the three
// bytes of each group in the lanes that `lanes` keeps.
inline unsigned byte_sum(uint8x8x3_t b, uint8x8_t lanes) {
    return vaddv_u8(vand_u8(vadd_u8(vadd_u8(b.val[0], b.val[1]), b.val[2]), lanes));
}

// The characters of the 6-bit values in the low six bits of each lane (the
// upper two do not matter): ((v - 1) & 63) + 0x21, as enc_char.
inline uint8x8_t enc_chars(uint8x8_t v) {
    return vadd_u8(vand_u8(vsub_u8(v, vdup_n_u8(1)), vdup_n_u8(63)), vdup_n_u8(0x21));
}

// Writes the 32 characters of the eight groups at `in`; returns their
// byte sum over `lanes`.
inline unsigned encode_half(const std::uint8_t* in, std::uint8_t* out, uint8x8_t lanes) {
    const uint8x8x3_t b = vld3_u8(in);
    uint8x8x4_t c;
    c.val[0] = enc_chars(vshr_n_u8(b.val[0], 2));
    c.val[1] = enc_chars(vsri_n_u8(vshl_n_u8(b.val[0], 4), b.val[1], 4));
    c.val[2] = enc_chars(vsri_n_u8(vshl_n_u8(b.val[1], 2), b.val[2], 6));
    c.val[3] = enc_chars(b.val[2]);
    vst4_u8(out, c);
    return byte_sum(b, lanes);
}

void encode_lines(const std::uint8_t* in, std::size_t lines, char* out) {
    const uint8x8_t first_lanes = first_half_lanes();
    const uint8x8_t second_lanes = second_half_lanes();
    for (std::size_t i = 0; i < lines; ++i, in += bytes_per_line, out += full_line_stride) {
        auto* chars = reinterpret_cast<std::uint8_t*>(out);
        const unsigned sum = encode_half(in, chars + 1, first_lanes) +
                             encode_half(in + 21, chars + 29, second_lanes);
        out[0] = standard_length_char;
        out[61] = enc_char(sum & 63u);
        out[62] = '\n';
    }
}

struct DecodedHalf {
    uint8x8x3_t bytes;
    uint8x8_t bad; // all ones in a lane whose group holds a non-standard character
};

// The lowest standard group character is also the mapping's offset, so one
// subtraction serves the range check and the values.
static_assert(dec_value(standard_group_lowest) == 0);

// The eight groups whose 32 characters are at `in`. With d = c - 0x20, the
// value of c is d & 63; each insert keeps only the bits of d it needs, so
// no mask is needed.
inline DecodedHalf decode_half(const char* in) {
    const uint8x8x4_t c = vld4_u8(reinterpret_cast<const std::uint8_t*>(in));
    uint8x8_t d[4];
    uint8x8_t bad = vdup_n_u8(0);
    for (int k = 0; k < 4; ++k) {
        d[k] = vsub_u8(c.val[k], vdup_n_u8(standard_group_lowest));
        bad =
            vorr_u8(bad, vcgt_u8(d[k], vdup_n_u8(standard_group_highest - standard_group_lowest)));
    }
    DecodedHalf half;
    half.bytes.val[0] = vsli_n_u8(vshr_n_u8(d[1], 4), d[0], 2);
    half.bytes.val[1] = vsli_n_u8(vshr_n_u8(d[2], 2), d[1], 4);
    half.bytes.val[2] = vsli_n_u8(d[3], d[2], 6);
    half.bad = bad;
    return half;
}

std::size_t decode_lines(const char* in, std::size_t len, std::size_t max_lines,
                         std::uint8_t* out) {
    const uint8x8_t first_lanes = first_half_lanes();
    const uint8x8_t second_lanes = second_half_lanes();
    const std::size_t lines = std::min(max_lines, len / full_line_stride);
    std::size_t done = 0;
    for (; done < lines; ++done, in += full_line_stride, out += bytes_per_line) {
        if (in[0] != standard_length_char || in[62] != '\n') break;
        const DecodedHalf first = decode_half(in + 1);
        const DecodedHalf second = decode_half(in + 29);
        const unsigned sum =
            byte_sum(first.bytes, first_lanes) + byte_sum(second.bytes, second_lanes);
        if (vmaxv_u8(vorr_u8(first.bad, second.bad)) != 0 || in[61] != enc_char(sum & 63u)) break;
        // Bytes 0..23, then 21..44.
        vst3_u8(out, first.bytes);
        vst3_u8(out + 21, second.bytes);
    }
    return done;
}

} // namespace

const Kernel& neon_kernel() {
    static constexpr Kernel kernel{"neon", encode_lines, decode_lines};
    return kernel;
}

} // namespace tarnwick

#endif
