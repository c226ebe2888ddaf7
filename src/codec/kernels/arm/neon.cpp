// The kernels for AArch64 (NEON, which every AArch64 CPU has).
//
// Whole lines: each line is two overlapping halves of eight groups (groups
// 0..7 and 7..14, input bytes 0..23 and 21..44, group characters 0..31 and
// 28..59), so both halves use the same code and no load or store leaves
// the line.
//
// The 8-byte structure loads and stores take the groups apart and put them
// back together: vld3_u8 splits 24 bytes into the first, second and third
// bytes of eight groups, vst4_u8 writes the four characters of each group
// in order; decoding is vld4_u8 and vst3_u8 the other way round. In
// between, shifts with insert (vsri, vsli) join the bit fields. Base64
// characters come from a 64-entry table lookup (vqtbl4_u8).
//
// Base64 groups are decoded by the portable kernel.
//
// GF(2^8) multiply-add: the products of each byte's low and high nibble
// are two table lookups (vqtbl1q_u8) in the constant's nibble products
// (gf_tables.hpp), 16 bytes at a time. The rows go a few at a time through
// the whole run with their products in registers, each vector of the
// source split into its nibbles once for all of them. A run that is not a
// whole number of vectors ends with a vector over its last 16 bytes, which
// overlaps the one before; fewer than 16 bytes are taken one at a time.
#if defined(__aarch64__)

#include "format.hpp"
#include "kernels/crc32_kernels.hpp"
#include "kernels/gf_tables.hpp"
#include "kernels/kernels.hpp"
#include "kernels/lines.hpp"
#include "kernels/simd_tables.hpp"

#include <arm_neon.h>

namespace tarnwick::detail {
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
// upper two do not matter).
template <Alphabet alphabet> struct CharsOf;

template <> struct CharsOf<Alphabet::uu> {
    // ((v - 1) & 63) + 0x21, as enc_char.
    uint8x8_t operator()(uint8x8_t v) const {
        return vadd_u8(vand_u8(vsub_u8(v, vdup_n_u8(1)), vdup_n_u8(63)), vdup_n_u8(0x21));
    }
};

template <> struct CharsOf<Alphabet::base64> {
    uint8x8_t operator()(uint8x8_t v) const {
        const uint8x16x4_t table = vld1q_u8_x4(alphabet_table<Alphabet::base64>.data());
        return vqtbl4_u8(table, vand_u8(v, vdup_n_u8(63)));
    }
};

// Writes the 32 characters of the eight groups at `in`; returns their
// byte sum over `lanes`.
template <Alphabet alphabet>
inline unsigned encode_half(const std::uint8_t* in, std::uint8_t* out, uint8x8_t lanes) {
    const CharsOf<alphabet> chars_of;
    const uint8x8x3_t b = vld3_u8(in);
    uint8x8x4_t c;
    c.val[0] = chars_of(vshr_n_u8(b.val[0], 2));
    c.val[1] = chars_of(vsri_n_u8(vshl_n_u8(b.val[0], 4), b.val[1], 4));
    c.val[2] = chars_of(vsri_n_u8(vshl_n_u8(b.val[1], 2), b.val[2], 6));
    c.val[3] = chars_of(b.val[2]);
    vst4_u8(out, c);
    return byte_sum(b, lanes);
}

// Groups 0..7 to out[0, 32), groups 7..14 to out[28, 60).
template <Alphabet alphabet> unsigned encode_groups(const std::uint8_t* in, char* out) {
    auto* chars = reinterpret_cast<std::uint8_t*>(out);
    return encode_half<alphabet>(in, chars, first_half_lanes()) +
           encode_half<alphabet>(in + 21, chars + 28, second_half_lanes());
}

template <LineForm form> void encode_lines(const std::uint8_t* in, std::size_t lines, char* out) {
    encode_line_run<form>(in, lines, out, encode_groups<form.alphabet>);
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

template <LineForm form> bool decode_line(const char* in, std::uint8_t* out) {
    if (in[0] != standard_length_char || in[form.stride() - 1] != '\n') return false;
    const DecodedHalf first = decode_half(in + 1);
    const DecodedHalf second = decode_half(in + 29);
    if (vmaxv_u8(vorr_u8(first.bad, second.bad)) != 0) return false;
    if constexpr (form.checksum) {
        const unsigned sum =
            byte_sum(first.bytes, first_half_lanes()) + byte_sum(second.bytes, second_half_lanes());
        if (in[form.checksum_at()] != enc_char(sum & 63u)) return false;
    }
    // Bytes 0..23, then 21..44.
    vst3_u8(out, first.bytes);
    vst3_u8(out + 21, second.bytes);
    return true;
}

template <LineForm form>
std::size_t decode_lines(const char* in, std::size_t len, std::size_t max_lines,
                         std::uint8_t* out) {
    return decode_line_run<form>(in, len, max_lines, out, decode_line<form>);
}

// A vector of the source split into its nibbles.
struct Nibbles {
    uint8x16_t low, high;
};

inline Nibbles nibbles_at(const std::uint8_t* src) {
    const uint8x16_t x = vld1q_u8(src);
    return {vandq_u8(x, vdupq_n_u8(0x0F)), vshrq_n_u8(x, 4)};
}

// A constant's nibble products in a register each.
struct Products {
    uint8x16_t low, high;
};

inline Products products_of(std::uint8_t c) {
    const GfNibbleProducts& t = gf_nibble_products[c];
    return {vld1q_u8(t.low.data()), vld1q_u8(t.high.data())};
}

inline uint8x16_t products(const Nibbles& x, const Products& t) {
    return veorq_u8(vqtbl1q_u8(t.low, x.low), vqtbl1q_u8(t.high, x.high));
}

// Up to this many rows go through the run at once, their products held in
// registers (two a row, of the 32).
constexpr std::size_t rows_at_once = 8;

// dst[k][0, len) ^= c[k] * src[0, len) for k below `rows`, len at least 16.
template <std::size_t rows>
void gf_mul_add_rows_at_once(const std::uint8_t* src, std::size_t len, std::uint8_t* const* dst,
                             const std::uint8_t* c) {
    Products t[rows];
    for (std::size_t k = 0; k < rows; ++k)
        t[k] = products_of(c[k]);
    std::size_t at = 0;
    for (; len - at > 32; at += 16) {
        const Nibbles x = nibbles_at(src + at);
        for (std::size_t k = 0; k < rows; ++k)
            vst1q_u8(dst[k] + at, veorq_u8(vld1q_u8(dst[k] + at), products(x, t[k])));
    }
    // The last 16 to 32 bytes of the run, as two vectors that may overlap:
    // both of a row's vectors are loaded before either is stored, so the
    // overlap gets the same bytes from both.
    const std::size_t last = len - 16;
    const Nibbles x = nibbles_at(src + at), y = nibbles_at(src + last);
    for (std::size_t k = 0; k < rows; ++k) {
        const uint8x16_t first = veorq_u8(vld1q_u8(dst[k] + at), products(x, t[k]));
        const uint8x16_t second = veorq_u8(vld1q_u8(dst[k] + last), products(y, t[k]));
        vst1q_u8(dst[k] + at, first);
        vst1q_u8(dst[k] + last, second);
    }
}

// The last rows, fewer than rows_at_once: `rows` of them, below n + 1.
template <std::size_t n>
void gf_mul_add_last_rows(const std::uint8_t* src, std::size_t len, std::uint8_t* const* dst,
                          const std::uint8_t* c, std::size_t rows) {
    if constexpr (n > 0) {
        if (rows == n) return gf_mul_add_rows_at_once<n>(src, len, dst, c);
        gf_mul_add_last_rows<n - 1>(src, len, dst, c, rows);
    }
}

void gf_mul_add(const std::uint8_t* src, std::size_t len, std::uint8_t* const* dst,
                const std::uint8_t* c, std::size_t rows) {
    if (len < 16) return gf_mul_add_by_nibbles(src, len, dst, c, rows);
    std::size_t k = 0;
    for (; rows - k >= rows_at_once; k += rows_at_once)
        gf_mul_add_rows_at_once<rows_at_once>(src, len, dst + k, c + k);
    gf_mul_add_last_rows<rows_at_once - 1>(src, len, dst + k, c + k, rows - k);
}

} // namespace

const Kernels& neon_kernels() {
    static const Kernels kernels = kernel_table(
        "neon", [](auto form) { return encode_lines<decltype(form)::value>; },
        [](auto form) { return decode_lines<decltype(form)::value>; },
        portable_kernels().base64_decode_groups, portable_kernels().base64_decode_lines, gf_mul_add,
        crc32_armv8);
    return kernels;
}

} // namespace tarnwick::detail

#endif
