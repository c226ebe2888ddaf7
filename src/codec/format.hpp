// The encoded text format: character mapping, group layout and line geometry.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarnwick {

inline constexpr std::size_t bytes_per_line = 45;
// A full data line: length character, 15 groups of four, checksum character.
inline constexpr std::size_t full_line_chars = 1 + 60 + 1;
// A full data line with its line feed, as the encoder writes it.
inline constexpr std::size_t full_line_stride = full_line_chars + 1;

// Encodes a 6-bit value: 0 becomes the grave accent, others value + 0x20.
// Same as ((v - 1) & 63) + 0x21 for v in 0..63.
constexpr char enc_char(unsigned v) {
    return static_cast<char>(((v - 1u) & 63u) + 0x21u);
}

// Decodes any character byte into a 6-bit value; no byte is invalid.
constexpr unsigned dec_value(unsigned char c) {
    return (c - 0x20u) & 0x3Fu;
}
constexpr unsigned dec_value(char c) {
    return dec_value(static_cast<unsigned char>(c));
}

// A standard full line is what the whole-line kernels decode, and only that:
// the length character of 45 bytes, 60 group characters from 0x20 to 0x7D,
// the checksum character enc_char(line sum), a line feed. The range stops at
// 0x7D because the reading rules read 0x7E '~' as '^', and 0x7F and up are
// not plain characters here; within it every character's value is simply
// dec_value(c). Any other line goes to the data-line decoder.
inline constexpr char standard_length_char = enc_char(bytes_per_line); // 'M'
inline constexpr unsigned char standard_group_lowest = 0x20;
inline constexpr unsigned char standard_group_highest = 0x7D;

constexpr bool is_standard_group_char(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= standard_group_lowest && u <= standard_group_highest;
}

// White space as the C locale's isspace sees it: tab, LF, VT, FF, CR, space.
constexpr bool is_space(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Writes the four characters of the group b0 b1 b2.
inline void encode_group(const std::uint8_t* b, char* out) {
    out[0] = enc_char(b[0] >> 2u);
    out[1] = enc_char(((b[0] & 0x03u) << 4u) | (b[1] >> 4u));
    out[2] = enc_char(((b[1] & 0x0Fu) << 2u) | (b[2] >> 6u));
    out[3] = enc_char(b[2] & 0x3Fu);
}

} // namespace tarnwick
