// What every kernel set shares: the three forms of a full line of 45 bytes
// that the encoding kernels write (the first two of which the line
// decoders read), the loops over a run of lines, so that each kernel
// supplies only the work on one line, and the one builder of a set's table.
#pragma once

#include "format.hpp"
#include "kernels/kernels.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace tarnwick::detail {

enum class Alphabet { uu, base64 };

// The character of the 6-bit value v (0..63) in `alphabet`.
constexpr char alphabet_char(Alphabet alphabet, unsigned v) {
    return alphabet == Alphabet::uu ? enc_char(v) : base64_char(v);
}

// A full line of 45 bytes: optionally the length character, the 60
// characters of 15 groups, optionally the checksum character, a line feed.
struct LineForm {
    Alphabet alphabet;
    bool length_char;
    bool checksum;

    constexpr std::size_t groups_at() const { return length_char ? 1 : 0; }
    constexpr std::size_t checksum_at() const { return groups_at() + 60; }
    constexpr std::size_t stride() const { return checksum_at() + (checksum ? 1 : 0) + 1; }
};

inline constexpr LineForm uu_line{Alphabet::uu, true, true};
inline constexpr LineForm classic_line{Alphabet::uu, true, false};
inline constexpr LineForm base64_line{Alphabet::base64, false, false};

static_assert(uu_line.stride() == full_line_stride);
static_assert(classic_line.stride() == classic_line_stride);
static_assert(base64_line.stride() == base64_line_stride);

// Writes `lines` lines of `form`. encode_groups(in, out) writes the 60
// characters of the 45 bytes at `in` to `out` in the form's alphabet and
// returns the sum of the bytes (at least modulo 64; unused without a
// checksum, so the compiler drops it).
template <LineForm form, typename EncodeGroups>
inline void encode_line_run(const std::uint8_t* in, std::size_t lines, char* out,
                            EncodeGroups&& encode_groups) {
    for (std::size_t i = 0; i < lines; ++i, in += bytes_per_line, out += form.stride()) {
        const unsigned sum = encode_groups(in, out + form.groups_at());
        if constexpr (form.length_char) out[0] = standard_length_char;
        if constexpr (form.checksum) out[form.checksum_at()] = enc_char(sum & 63u);
        out[form.stride() - 1] = '\n';
    }
}

// The contract of uu_decode_lines and classic_decode_lines (kernels.hpp)
// over a run of lines of `form`: decode_line(in, out) decodes one line of
// form.stride() characters at `in` to 45 bytes at `out` and returns true
// if it is a standard line, else false (having written anything or nothing
// of those 45 bytes).
template <LineForm form, typename DecodeLine>
inline std::size_t decode_line_run(const char* in, std::size_t len, std::size_t max_lines,
                                   std::uint8_t* out, DecodeLine&& decode_line) {
    const std::size_t lines = std::min(max_lines, len / form.stride());
    std::size_t done = 0;
    while (done < lines && decode_line(in + done * form.stride(), out + done * bytes_per_line))
        ++done;
    return done;
}

// The contract of base64_decode_lines (kernels.hpp) over a run:
// decode_groups is the kernel's base64_decode_groups, given one line's
// characters without its end.
template <typename DecodeGroups>
inline std::size_t decode_base64_line_run(const char* in, std::size_t len, std::size_t length,
                                          bool cr, std::size_t max_lines, std::uint8_t* out,
                                          DecodeGroups&& decode_groups) {
    const std::size_t stride = length + (cr ? 2 : 1);
    const std::size_t groups = length / 4;
    const std::size_t lines = std::min(max_lines, len / stride);
    std::size_t done = 0;
    for (; done < lines; ++done, in += stride, out += 3 * groups) {
        if (in[stride - 1] != '\n' || (cr && in[length] != '\r')) break;
        if (decode_groups(in, length, out) != groups) break;
    }
    return done;
}

// A form of line as a type of its own, so that one function can be handed
// a set's encoders of every form as one template: encoder(form_tag<form>)
// is the set's encoder of lines of `form`.
template <LineForm form> inline constexpr std::integral_constant<LineForm, form> form_tag{};

// The table of a kernel set, each entry named once here: the set's name,
// the encoders that `encoder` gives for the three forms of line and the
// line decoders that `decoder` gives for the two forms with a length
// character (one template of the set each, so that no form can get
// another form's kernel), and the base64 decoders, the GF(2^8)
// multiply-add and the CRC-32, each of a type no other entry has.
template <typename EncoderOfForm, typename DecoderOfForm>
constexpr Kernels kernel_table(const char* name, EncoderOfForm encoder, DecoderOfForm decoder,
                               decltype(Kernels::base64_decode_groups) base64_decode_groups,
                               decltype(Kernels::base64_decode_lines) base64_decode_lines,
                               decltype(Kernels::gf_mul_add) gf_mul_add,
                               decltype(Kernels::crc32) crc32) {
    return {.name = name,
            .uu_encode_lines = encoder(form_tag<uu_line>),
            .uu_decode_lines = decoder(form_tag<uu_line>),
            .classic_decode_lines = decoder(form_tag<classic_line>),
            .classic_encode_lines = encoder(form_tag<classic_line>),
            .base64_encode_lines = encoder(form_tag<base64_line>),
            .base64_decode_groups = base64_decode_groups,
            .base64_decode_lines = base64_decode_lines,
            .gf_mul_add = gf_mul_add,
            .crc32 = crc32};
}

} // namespace tarnwick::detail
