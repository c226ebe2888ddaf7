#include "data_line_decode.hpp"

#include "format.hpp"

#include <algorithm>
#include <array>

namespace tarnwick::detail {
namespace {

constexpr std::size_t line_buffer_size = 256;
constexpr std::size_t normalised_columns = 79;

// Lays the piece out in the line buffer as a line read would, then
// normalises its first 79 columns.
std::array<char, line_buffer_size> line_buffer(std::span<const char> piece) {
    std::array<char, line_buffer_size> line;
    line.fill(' ');
    const std::size_t len = std::min(piece.size(), data_piece_max);
    std::copy_n(piece.begin(), len, line.begin());
    line[len] = '\0';

    std::size_t col = 0;
    for (; col < normalised_columns; ++col) {
        char& c = line[col];
        if (c == '~') c = '^';
        if (c == '\r' || c == '\n' || c == '\0') break;
    }
    std::fill(line.begin() + static_cast<std::ptrdiff_t>(col), line.begin() + normalised_columns,
              ' ');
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
        const unsigned x0 = (d0 << 2u) | (d1 >> 4u);
        const unsigned x1 = (d1 << 4u) | (d2 >> 2u);
        const unsigned x2 = (d2 << 6u) | d3;
        *out++ = static_cast<std::uint8_t>(x0);
        if (n >= 2) *out++ = static_cast<std::uint8_t>(x1);
        if (n >= 3) *out++ = static_cast<std::uint8_t>(x2);
        sum = (sum + x0 + x1 + x2) & 63u;
    }
    result.sum = sum;
    result.has_checksum = !is_space(line[p]);
    result.check = dec_value(line[p]);
    return result;
}

} // namespace tarnwick::detail
