// The encoded text format: character mapping, group layout and line geometry.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarnwick::detail {

inline constexpr std::size_t bytes_per_line = 45;
// A full data line: length character, 15 groups of four, checksum character.
inline constexpr std::size_t full_line_chars = 1 + 60 + 1;
// A full data line with its line feed, as the encoder writes it.
inline constexpr std::size_t full_line_stride = full_line_chars + 1;
// A full classic data line: the length character, 15 groups, a line feed.
inline constexpr std::size_t classic_line_stride = 1 + 60 + 1;
// A full base64 data line of 45 bytes: 15 groups, a line feed.
inline constexpr std::size_t base64_line_stride = 60 + 1;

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

// Base64: the standard alphabet (A-Z a-z 0-9 + /), each character's index
// its 6-bit value.
inline constexpr char base64_alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr char base64_char(unsigned v) {
    return base64_alphabet[v & 63u];
}

// What base64_value gives for a byte outside the alphabet: the one value
// with bit 6 set, so that an OR of several values shows whether any is.
inline constexpr unsigned base64_not_data = 64;

// The 6-bit value of a character of the alphabet; base64_not_data for every
// other byte, '=' included.
constexpr unsigned base64_value(char c) {
    if (c >= 'A' && c <= 'Z') return static_cast<unsigned>(c - 'A');
    if (c >= 'a' && c <= 'z') return static_cast<unsigned>(c - 'a') + 26;
    if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0') + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return base64_not_data;
}

static_assert([] {
    for (unsigned v = 0; v < 64; ++v)
        if (base64_value(base64_char(v)) != v) return false;
    return true;
}());

} // namespace tarnwick::detail
