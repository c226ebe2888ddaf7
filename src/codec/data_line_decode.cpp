/*
 * Turns one piece of text into bytes by two routes. The general one copies the piece into a fixed
 * buffer padded with spaces, normalises it there and reads count, groups and checksum character by
 * column, so a short piece needs no bounds checks. The fast one reads the piece in place and
 * writes to `out` only after its length, first character and group characters have qualified.
 * Neither judges the checksum: the line sum is returned for the caller to compare.
 */
#include "data_line_decode.hpp"

#include "format.hpp"

#include <algorithm>
#include <array>

namespace tarnwick::detail {
namespace {

constexpr std::size_t normalised_columns = 79;
// The columns a line can reach: length 63 reads its checksum character in
// column 85. The reading rules' buffer of 256 holds more, never read.
constexpr std::size_t line_buffer_size = 1 + 4 * 21 + 1;
static_assert(line_buffer_size > normalised_columns);

// Lays the piece out in the line buffer as a line read would, then
// normalises its first 79 columns.
std::array<char, line_buffer_size> line_buffer(std::span<const char> piece) {
    std::array<char, line_buffer_size> line;
    const std::size_t len = std::min(piece.size(), line_buffer_size);
    std::copy_n(piece.begin(), len, line.begin());
    std::fill(line.begin() + static_cast<std::ptrdiff_t>(len), line.end(), ' ');
    if (len < line_buffer_size) line[len] = '\0';

    std::size_t col = 0;
    for (; col < normalised_columns; ++col) {
        char& c = line[col];
        if (c == '~') c = '^';
        if (c == '\r' || c == '\n' || c == '\0') break;
    }
    std::fill(line.begin() + static_cast<std::ptrdiff_t>(col), line.begin() + normalised_columns,
              ' ');
    // This stands whatever the piece held here. A line of 58 bytes or more reads the NUL as part
    // of its group 20, columns 77 to 80.
    line[normalised_columns] = '\0';
    return line;
}

} // namespace

DataLine decode_data_line(std::span<const char> piece, std::uint8_t* out) {
    const auto line = line_buffer(piece);
    DataLine result;
    int n = static_cast<int>(dec_value(line[0]));
    result.count = static_cast<unsigned>(n);
    if (n == 0) return result;

    std::size_t p = 1;
    unsigned sum = 0;
    for (; n > 0; n -= 3, p += 4) {
        const unsigned d0 = dec_value(line[p]), d1 = dec_value(line[p + 1]);
        const unsigned d2 = dec_value(line[p + 2]), d3 = dec_value(line[p + 3]);
        // Bits above the low eight in x1 and x2 fall away in the casts. Digits 24, 22, 9, 35 give
        // 97, 354 and 611, written as 97, 98 and 99; the excess is a multiple of 256, so the sum
        // modulo 64 is 38 either way.
        const unsigned x0 = (d0 << 2u) | (d1 >> 4u);
        const unsigned x1 = (d1 << 4u) | (d2 >> 2u);
        const unsigned x2 = (d2 << 6u) | d3;
        *out++ = static_cast<std::uint8_t>(x0);
        if (n >= 2) *out++ = static_cast<std::uint8_t>(x1);
        if (n >= 3) *out++ = static_cast<std::uint8_t>(x2);
        sum = (sum + x0 + x1 + x2) & 63u;
    }
    result.sum = sum;
    // The loop has left p just past the last group: column 5 for a count of 3, column 85 for 63.
    result.has_checksum = !is_space(line[p]);
    result.check = dec_value(line[p]);
    return result;
}

std::optional<DataLine> decode_classic_full_line(std::span<const char> piece, std::uint8_t* out) {
    constexpr std::size_t groups_end = 1 + 60;
    const bool lf = piece.size() == groups_end + 1 && piece[groups_end] == '\n';
    const bool crlf = piece.size() == groups_end + 2 && piece[groups_end] == '\r' &&
                      piece[groups_end + 1] == '\n';
    if ((!lf && !crlf) || piece[0] != standard_length_char) return std::nullopt;
    unsigned outside = 0;
    // Characters below the space wrap round to large values, so one comparison covers both ends of
    // the range.
    for (std::size_t i = 1; i < groups_end; ++i)
        outside |= static_cast<unsigned>(static_cast<unsigned char>(piece[i] - ' ') > 0x40);
    if (outside != 0) return std::nullopt;
    unsigned sum = 0;
    for (std::size_t p = 1; p < groups_end; p += 4) {
        const unsigned d0 = dec_value(piece[p]), d1 = dec_value(piece[p + 1]);
        const unsigned d2 = dec_value(piece[p + 2]), d3 = dec_value(piece[p + 3]);
        const unsigned x0 = (d0 << 2u) | (d1 >> 4u), x1 = (d1 << 4u) | (d2 >> 2u);
        const unsigned x2 = (d2 << 6u) | d3;
        *out++ = static_cast<std::uint8_t>(x0);
        *out++ = static_cast<std::uint8_t>(x1);
        *out++ = static_cast<std::uint8_t>(x2);
        sum += x0 + x1 + x2;
    }
    // The line feed (or CR) in the checksum column reads as a space: no checksum, value 0.
    return DataLine{bytes_per_line, sum & 63u, false, 0};
}

} // namespace tarnwick::detail
