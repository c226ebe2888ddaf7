// The reference kernel: the line rules one character at a time, with no
// tables and no words. Every other kernel, the portable one included, is
// tested against it; the program never runs it.
#include "format.hpp"
#include "kernels.hpp"

namespace tarnwick {
namespace {

// Both directions work in whole lines of 45 bytes and 63 characters, and the decoder takes back
// only the exact form the encoder writes. A line that fails any test ends the decoding run
// uncounted, so the returned count alone tells which output is valid.
void encode_lines(const std::uint8_t* in, std::size_t lines, char* out) {
    for (std::size_t i = 0; i < lines; ++i, in += bytes_per_line, out += full_line_stride) {
        out[0] = standard_length_char;
        unsigned sum = 0;
        for (std::size_t g = 0; g < 15; ++g) {
            encode_group(in + 3 * g, out + 1 + 4 * g);
            sum += unsigned{in[3 * g]} + in[3 * g + 1] + in[3 * g + 2];
        }
        out[61] = enc_char(sum & 63u);
        out[62] = '\n';
    }
}

// Bytes reach `out` group by group before the checksum is tested, so a false return can leave up
// to 45 of them written.
bool decode_standard_line(const char* line, std::uint8_t* out) {
    if (line[0] != standard_length_char || line[62] != '\n') return false;
    unsigned sum = 0;
    for (std::size_t g = 0; g < 15; ++g) {
        unsigned d[4];
        for (std::size_t k = 0; k < 4; ++k) {
            const char c = line[1 + 4 * g + k];
            if (!is_standard_group_char(c)) return false;
            d[k] = dec_value(c);
        }
        // Values are at most 63, so x0 fits a byte unmasked; x1 and x2 must drop bits already used
        // by the byte before. With d[0] = 16, d[1] = 21, d[2] = 8, x0 is 65 and x1 is 0x152 cut to
        // 0x52.
        const unsigned x0 = (d[0] << 2u) | (d[1] >> 4u);
        const unsigned x1 = ((d[1] << 4u) | (d[2] >> 2u)) & 0xFFu;
        const unsigned x2 = ((d[2] << 6u) | d[3]) & 0xFFu;
        out[3 * g] = static_cast<std::uint8_t>(x0);
        out[3 * g + 1] = static_cast<std::uint8_t>(x1);
        out[3 * g + 2] = static_cast<std::uint8_t>(x2);
        sum += x0 + x1 + x2;
    }
    // Compares characters, not values: a zero sum needs the backtick, and a space is refused.
    return line[61] == enc_char(sum & 63u);
}

std::size_t decode_lines(const char* in, std::size_t len, std::size_t max_lines,
                         std::uint8_t* out) {
    std::size_t done = 0;
    // The length test must precede the call, which reads up to line[62].
    while (done < max_lines && len >= full_line_stride && decode_standard_line(in, out)) {
        ++done;
        in += full_line_stride;
        len -= full_line_stride;
        out += bytes_per_line;
    }
    return done;
}

} // namespace

const Kernel& reference_kernel() {
    static constexpr Kernel kernel{"reference", encode_lines, decode_lines};
    return kernel;
}

} // namespace tarnwick
