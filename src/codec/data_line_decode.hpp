// The data-line decoder: one line of encoded text in, its bytes out. No I/O.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace tarnwick::detail {

// A data line is read as a piece of at most this many characters; the rest
// of a longer line is the next piece.
inline constexpr std::size_t data_piece_max = 255;

// The most bytes a data line can announce (length character value 63).
inline constexpr std::size_t data_line_bytes_max = 63;

struct DataLine {
    unsigned count = 0;        // bytes written; 0 marks the zero-length line
    unsigned sum = 0;          // the line sum, modulo 64
    bool has_checksum = false; // the checksum character is not white space
    unsigned check = 0;        // dec_value of the checksum character
};

// Decodes one piece of a data line (at most 255 characters, normally ending
// with its line feed) by the reference rules: the piece stands in a 256-byte
// buffer of spaces, followed by a NUL; columns 0 to 78 are normalised (`~`
// read as `^`, everything from the first CR, LF or NUL on read as spaces);
// the length character gives the count of bytes, decoded from the groups
// that follow it; the character after the last group is the checksum.
// Writes `count` bytes (at most 63) to `out`.
DataLine decode_data_line(std::span<const char> piece, std::uint8_t* out);

// A classic full line as `uuencode` writes it: the length character of 45
// bytes, 60 group characters from space to grave accent, then LF or CR LF,
// and no checksum character. Decodes it as decode_data_line() does, faster,
// as every line of classic text is one; nothing for any other piece.
std::optional<DataLine> decode_classic_full_line(std::span<const char> piece, std::uint8_t* out);

} // namespace tarnwick::detail
