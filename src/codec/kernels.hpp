// Whole-line kernels: the hot loops of encoding and decoding, one set per
// instruction set, all producing exactly what the reference kernel produces.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tarnwick {

struct Kernel {
    const char* name;

    // Encodes `lines` runs of 45 bytes from `in` into `lines` full data lines
    // of 62 characters and a line feed each (63 * lines characters at `out`).
    void (*encode_lines)(const std::uint8_t* in, std::size_t lines, char* out);

    // Decodes consecutive standard full lines from `in` (`len` characters
    // readable), at most `max_lines` of them, writing 45 bytes per line to
    // `out`. A standard line is exactly (format.hpp): standard_length_char,
    // 60 characters for which is_standard_group_char holds, the checksum
    // character enc_char(line sum), a line feed. Stops at the first line
    // that is not standard (or would reach past `len`) and returns how many
    // lines it decoded; such a line is left to the data-line decoder, which
    // gives the same bytes for standard lines.
    std::size_t (*decode_lines)(const char* in, std::size_t len, std::size_t max_lines,
                                std::uint8_t* out);
};

// The line rules in their plainest form, one character at a time: the
// yardstick every other kernel is tested against. Never chosen, and not in
// available_kernels().
const Kernel& reference_kernel();

// The optimised kernel in plain C++, for every processor.
const Kernel& portable_kernel();

// Every kernel that this build has and this CPU can run, portable first.
std::span<const Kernel* const> available_kernels();

// The fastest of the available kernels, chosen once.
const Kernel& best_kernel();

} // namespace tarnwick
