// Base64 group kernels: the hot loop of decoding base64 data lines, one per
// instruction set, all giving exactly what the portable kernel gives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tarnwick {

// What base64_value gives for a byte outside the alphabet: the one value
// with bit 6 set, so that an OR of several values shows whether any is.
inline constexpr unsigned base64_not_data = 64;

// The 6-bit value of a character of the standard alphabet, A-Z a-z 0-9 + /
// in this order; base64_not_data for every other byte, '=' included.
constexpr unsigned base64_value(char c) {
    if (c >= 'A' && c <= 'Z') return static_cast<unsigned>(c - 'A');
    if (c >= 'a' && c <= 'z') return static_cast<unsigned>(c - 'a') + 26;
    if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0') + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return base64_not_data;
}

struct Base64Kernel {
    const char* name;

    // Decodes whole groups of four characters of the standard alphabet
    // (A-Z a-z 0-9 + /) from the start of `in`, three bytes per group to
    // `out`, and stops before the first group that holds any other character
    // ('=', CR, LF, space, anything else) or that would reach past `len`;
    // returns the number of groups decoded. Reads only within in[0, len);
    // writes only within out[0, 3 * (len / 4)), of which out[0, 3 * returned)
    // holds the decoded bytes and the rest may be overwritten with anything.
    // The portable kernel is the yardstick: every other kernel gives exactly
    // its return value and bytes for every input. No I/O, no allocation, no
    // exceptions.
    std::size_t (*decode_groups)(const char* in, std::size_t len, std::uint8_t* out);
};

// The portable kernel, in plain C++: the yardstick and the fallback.
const Base64Kernel& portable_base64_kernel();

// Every kernel that this build has and this CPU can run, portable first.
std::span<const Base64Kernel* const> available_base64_kernels();

// The fastest of the available kernels, chosen once.
const Base64Kernel& best_base64_kernel();

} // namespace tarnwick
