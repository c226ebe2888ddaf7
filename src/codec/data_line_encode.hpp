// The data-line encoders: one data line of bytes in, its text out, for each
// kind of section. No I/O.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarnwick::detail {

// Encodes one data line of n bytes (0 to 45) into `out`: the length
// character, the groups, the checksum character and a line feed. The final
// group takes its filler bytes from `bytes` past n, so bytes must be
// readable up to n rounded up to a multiple of 3. Returns the characters
// written (at most 63). For n = 0 this is the zero-length line "``".
std::size_t encode_line(const std::uint8_t* bytes, std::size_t n, char* out);

// Encodes one classic data line of n bytes (1 to 45) into `out`: the length
// character, the groups, the final one with zero filler bits, and a line
// feed; no checksum character. Reads only bytes[0, n). Returns the
// characters written (at most 62).
std::size_t encode_classic_line(const std::uint8_t* bytes, std::size_t n, char* out);

// Encodes one base64 data line of n bytes (1 to 45) into `out`: four
// characters of the standard alphabet for each three bytes, the final group
// padded with '=', and a line feed. Reads only bytes[0, n). Returns the
// characters written (at most 61).
std::size_t encode_base64_line(const std::uint8_t* bytes, std::size_t n, char* out);

} // namespace tarnwick::detail
