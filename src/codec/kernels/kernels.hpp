// The kernels: the hot loops of encoding and decoding whole lines and the
// multiply-add of the repair code, one set per instruction set, each set
// holding every kind of line. Every kernel
// gives exactly what the reference kernel of its kind gives. No I/O, no
// allocation, no exceptions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tarnwick::detail {

struct Kernels {
    const char* name;

    // Encodes `lines` runs of 45 bytes from `in` into `lines` full data
    // lines of 62 characters and a line feed each (63 * lines characters at
    // `out`): the length character, 15 groups, the checksum character.
    void (*uu_encode_lines)(const std::uint8_t* in, std::size_t lines, char* out);

    // Decodes consecutive standard full lines from `in` (`len` characters
    // readable), at most `max_lines` of them, writing 45 bytes per line to
    // `out`. A standard line is exactly (format.hpp): standard_length_char,
    // 60 characters for which is_standard_group_char holds, the checksum
    // character enc_char(line sum), a line feed. Stops at the first line
    // that is not standard (or would reach past `len`) and returns how many
    // lines it decoded; such a line is left to the data-line decoder, which
    // gives the same bytes for standard lines.
    std::size_t (*uu_decode_lines)(const char* in, std::size_t len, std::size_t max_lines,
                                   std::uint8_t* out);

    // Decodes consecutive standard classic full lines as uu_decode_lines
    // does standard lines. A standard classic line is exactly
    // standard_length_char, 60 characters for which is_standard_group_char
    // holds (so both the space and the grave accent read as 0, as every
    // classic encoder writes one or the other), a line feed: 62 characters,
    // no checksum. Any other line is left to the data-line decoder.
    std::size_t (*classic_decode_lines)(const char* in, std::size_t len, std::size_t max_lines,
                                        std::uint8_t* out);

    // Encodes `lines` runs of 45 bytes into classic full data lines: the
    // length character, 15 groups, a line feed (62 * lines characters at
    // `out`). Whole groups only, so no filler bits arise.
    void (*classic_encode_lines)(const std::uint8_t* in, std::size_t lines, char* out);

    // Encodes `lines` runs of 45 bytes into base64 lines of the standard
    // alphabet: 15 groups, 60 characters, and a line feed (61 * lines
    // characters at `out`).
    void (*base64_encode_lines)(const std::uint8_t* in, std::size_t lines, char* out);

    // Decodes whole base64 groups of four characters of the standard
    // alphabet from the start of `in`, three bytes per group to `out`, and
    // stops before the first group that holds any other character ('=', CR,
    // LF, space, anything else) or that would reach past `len`; returns the
    // number of groups decoded. Reads only within in[0, len); writes only
    // within out[0, 3 * (len / 4)), of which out[0, 3 * returned) holds the
    // decoded bytes and the rest may be overwritten with anything.
    std::size_t (*base64_decode_groups)(const char* in, std::size_t len, std::uint8_t* out);

    // Decodes consecutive standard base64 lines from `in` (`len` characters
    // readable), at most `max_lines` of them, 3 * length / 4 bytes per line
    // to `out`. A standard line here is `length` characters (a multiple of
    // four, not 0) of whole groups of the standard alphabet, then a line
    // feed, or CR LF when `cr`. Stops at the first line that is not such a
    // line (or would reach past `len`) and returns how many lines it
    // decoded; writes only within the bytes of the lines it looked at.
    std::size_t (*base64_decode_lines)(const char* in, std::size_t len, std::size_t length, bool cr,
                                       std::size_t max_lines, std::uint8_t* out);

    // The multiply-add of the repair lines' code, one source row into
    // `rows` destination rows: dst[k][i] ^= c[k] * src[i] in GF(2^8)
    // (gf256_field.hpp) for every k below rows and i below len, so that
    // the source is read once for all of them. Reads only src[0, len) and
    // writes only each dst[k][0, len); no destination overlaps the source
    // or another destination.
    void (*gf_mul_add)(const std::uint8_t* src, std::size_t len, std::uint8_t* const* dst,
                       const std::uint8_t* c, std::size_t rows);

    // The CRC-32 (crc32_rule.hpp) of the bytes that gave `crc` followed by
    // in[0, len): crc32_bytewise({in, len}, crc). Reads only those bytes.
    std::uint32_t (*crc32)(const std::uint8_t* in, std::size_t len, std::uint32_t crc);
};

// The rules in their plainest form, one character at a time: the yardstick
// every other kernel set is tested against. Never chosen, and not in
// available_kernels().
const Kernels& reference_kernels();

// The optimised kernels in plain C++, for every processor.
const Kernels& portable_kernels();

// Every kernel set that this build has, whether or not this CPU can run
// it, portable first, fastest last.
std::span<const Kernels* const> built_kernels();

// Those of built_kernels() that this CPU can run, in the same order.
std::span<const Kernels* const> available_kernels();

// The kernel set the library uses: the one a test gave use_kernels(), else
// the fastest available one, chosen once (in a build made to test one set,
// the one named by the CMake option TARNWICK_KERNEL).
const Kernels& best_kernels();

// For tests only, which run the library with each kernel set in turn:
// from now on the library uses `kernels` (which must outlive every later
// use) in place of its own choice. Called before any other thread uses the
// library. The program never calls it: a release run takes no choice of
// kernels from outside.
void use_kernels(const Kernels& kernels);

} // namespace tarnwick::detail
