// The reference kernels: the rules one character at a time, with no tables
// and no words. Every other kernel, the portable ones included, is tested
// against them; the program never runs them.
#include "crc32_rule.hpp"
#include "format.hpp"
#include "gf256_field.hpp"
#include "kernels/kernels.hpp"
#include "kernels/lines.hpp"

namespace tarnwick::detail {
namespace {

// The lambda supplies only the 60 group characters and the byte sum; encode_line_run places the
// length character, checksum and line feed around them. The sum is returned unreduced, at most 45
// * 255 = 11475, and is masked to six bits there.
template <LineForm form> void encode_lines(const std::uint8_t* in, std::size_t lines, char* out) {
    encode_line_run<form>(in, lines, out, [](const std::uint8_t* bytes, char* chars) {
        unsigned sum = 0;
        for (std::size_t g = 0; g < 15; ++g, bytes += 3, chars += 4) {
            const unsigned b0 = bytes[0], b1 = bytes[1], b2 = bytes[2];
            // The 24 bits are cut into four 6-bit values, high bits first: 0x43 0x61 0x74 gives
            // 16, 54, 5, 52.
            const unsigned values[4] = {b0 >> 2u, (b0 & 0x03u) << 4u | b1 >> 4u,
                                        (b1 & 0x0Fu) << 2u | b2 >> 6u, b2 & 0x3Fu};
            for (std::size_t k = 0; k < 4; ++k)
                chars[k] = alphabet_char(form.alphabet, values[k]);
            sum += b0 + b1 + b2;
        }
        return sum;
    });
}

template <LineForm form> bool decode_standard_line(const char* line, std::uint8_t* out) {
    // Reading the last column here relies on decode_line_run, which passes only lines whose whole
    // stride lies within `len`.
    if (line[0] != standard_length_char || line[form.stride() - 1] != '\n') return false;
    unsigned sum = 0;
    for (std::size_t g = 0; g < 15; ++g) {
        unsigned d[4];
        for (std::size_t k = 0; k < 4; ++k) {
            const char c = line[1 + 4 * g + k];
            // Groups before the bad character are already in `out` by now; that is allowed, since
            // the run does not count this line.
            if (!is_standard_group_char(c)) return false;
            d[k] = dec_value(c);
        }
        // x0 needs no mask, as 63 << 2 | 3 is 255; in x1 and x2 the mask drops bits that already
        // went into the byte before.
        const unsigned x0 = (d[0] << 2u) | (d[1] >> 4u);
        const unsigned x1 = ((d[1] << 4u) | (d[2] >> 2u)) & 0xFFu;
        const unsigned x2 = ((d[2] << 6u) | d[3]) & 0xFFu;
        out[3 * g] = static_cast<std::uint8_t>(x0);
        out[3 * g + 1] = static_cast<std::uint8_t>(x1);
        out[3 * g + 2] = static_cast<std::uint8_t>(x2);
        sum += x0 + x1 + x2;
    }
    // Without a checksum, checksum_at() is the line feed's column, so the comparison must be
    // skipped.
    return !form.checksum || line[form.checksum_at()] == enc_char(sum & 63u);
}

template <LineForm form>
std::size_t decode_lines(const char* in, std::size_t len, std::size_t max_lines,
                         std::uint8_t* out) {
    return decode_line_run<form>(in, len, max_lines, out, decode_standard_line<form>);
}

std::size_t base64_decode_groups(const char* in, std::size_t len, std::uint8_t* out) {
    std::size_t groups = 0;
    // One to three characters left over at the end are never read: a `len` of 10 allows two
    // groups.
    for (; 4 * groups + 4 <= len; ++groups, in += 4, out += 3) {
        unsigned bits = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const unsigned value = base64_value(in[k]);
            // Returning before the group's bytes are stored leaves `out` untouched from this group
            // on.
            if (value == base64_not_data) return groups;
            bits = bits << 6u | value;
        }
        for (std::size_t k = 0; k < 3; ++k)
            out[k] = static_cast<std::uint8_t>(bits >> (16u - 8u * k));
    }
    return groups;
}

std::size_t base64_decode_lines(const char* in, std::size_t len, std::size_t length, bool cr,
                                std::size_t max_lines, std::uint8_t* out) {
    return decode_base64_line_run(in, len, length, cr, max_lines, out, base64_decode_groups);
}

void gf_mul_add(const std::uint8_t* src, std::size_t len, std::uint8_t* const* dst,
                const std::uint8_t* c, std::size_t rows) {
    for (std::size_t k = 0; k < rows; ++k)
        for (std::size_t i = 0; i < len; ++i)
            dst[k][i] ^= gf_mul(c[k], src[i]);
}

// A bit at a time: the register, inverted at both ends, shifted right
// (reflected) and reduced by P whenever a 1 leaves it.
std::uint32_t crc32_bitwise(const std::uint8_t* in, std::size_t len, std::uint32_t crc) {
    // Undoing the final inversion of the previous call lets a CRC be continued piece by piece; a
    // `crc` of 0 starts the register at all ones.
    std::uint32_t c = ~crc;
    for (std::size_t i = 0; i < len; ++i) {
        c ^= in[i];
        for (int bit = 0; bit < 8; ++bit)
            c = (c >> 1u) ^ ((c & 1u) ? crc32_polynomial : 0u);
    }
    return ~c;
}

} // namespace

const Kernels& reference_kernels() {
    static constexpr Kernels kernels = kernel_table(
        "reference", [](auto form) { return encode_lines<decltype(form)::value>; },
        [](auto form) { return decode_lines<decltype(form)::value>; }, base64_decode_groups,
        base64_decode_lines, gf_mul_add, crc32_bitwise);
    return kernels;
}

} // namespace tarnwick::detail
