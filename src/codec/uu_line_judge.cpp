#include "uu_line_judge.hpp"

#include "data_line_decode.hpp"
#include "format.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

namespace tarnwick::detail {
namespace {

constexpr bool in_alphabet(char c) {
    return (c >= ' ' && c <= '`') || c == '~';
}

// The line's text as the reading rules end it, at its first CR, LF or
// NUL, and where its first character outside the alphabet stands (its
// length when there is none): one pass, as every line of classic text
// comes here.
struct LineText {
    std::string_view text;
    std::size_t first_bad;
};
LineText line_text(std::span<const char> piece) {
    // Most lines are of the alphabet alone, then a line feed: told by a
    // loop without branches, which the compiler makes wide.
    if (!piece.empty() && piece.back() == '\n') {
        const std::size_t length = piece.size() - 1;
        unsigned outside = 0;
        for (std::size_t i = 0; i < length; ++i)
            outside |= static_cast<unsigned>(static_cast<unsigned char>(piece[i] - ' ') > 0x40);
        if (outside == 0) return {{piece.data(), length}, length};
    }
    std::size_t bad = piece.size();
    for (std::size_t i = 0; i < piece.size(); ++i) {
        const char c = piece[i];
        if (in_alphabet(c)) continue;
        if (c == '\n' || c == '\r' || c == '\0') return {{piece.data(), i}, std::min(bad, i)};
        bad = std::min(bad, i);
    }
    return {{piece.data(), piece.size()}, bad};
}

// The length character and the group characters of `count` bytes.
constexpr std::size_t full_length(unsigned count) {
    return 1 + 4 * ((count + 2) / 3);
}

unsigned count_of(char length_char) {
    return dec_value(length_char == '~' ? '^' : length_char);
}

bool checksum_matches(std::span<const char> piece) {
    std::array<std::uint8_t, data_line_bytes_max> bytes;
    const DataLine line = decode_data_line(piece, bytes.data());
    return line.has_checksum && line.sum == line.check;
}

bool doubled_dot(std::span<const char> piece, std::string_view text, bool checksums) {
    if (text.size() < 2 || text[0] != '.' || text[1] != '.') return false;
    const std::size_t full = full_length(count_of('.'));
    if (text.size() == full + 2) return true;
    return text.size() == full + 1 && !checksums && !checksum_matches(piece);
}

// A line shorter than its full length that still ends in a space lost no
// trailing spaces: it is other text (a signature's "-- ", a banner's "_=_ "),
// and so is the signature's "--" that lost its space.
UuLineJudgement judge(std::span<const char> piece, LineText line, bool checksums) {
    const std::string_view text = line.text;
    UuLineJudgement j;
    if (text.empty() || (is_space(text[0]) && std::all_of(text.begin(), text.end(), is_space))) {
        j.kind = UuLine::blank;
        return j;
    }
    const unsigned count = count_of(text[0]);
    const std::size_t full = full_length(count);
    const bool fits = text.size() == full || text.size() == full + 1;
    // For the zero-length line every character counts: indented prose is
    // no zero-length line.
    const bool alphabet =
        line.first_bad >= (count == 0 ? text.size() : std::min(text.size(), full + 1));
    if (!alphabet && !fits) return j;
    if (count == 0) {
        j.kind = UuLine::zero_length;
        j.exact = alphabet && fits;
        return j;
    }
    const bool shorter = text.size() < full;
    if (alphabet && shorter && (text.back() == ' ' || text == "--")) return j;
    j.count = count;
    j.kind = alphabet && shorter ? UuLine::short_data : UuLine::data;
    j.exact = alphabet && (text.size() == full + 1 ? checksum_matches(piece)
                                                   : text.size() == full && !checksums);
    return j;
}

} // namespace

UuLineJudgement judge_uu_line(std::span<const char> piece, bool checksums) {
    const LineText line = line_text(piece);
    if (doubled_dot(piece, line.text, checksums)) {
        const LineText undone{line.text.substr(1), line.first_bad - 1};
        UuLineJudgement j = judge(piece.subspan(1), undone, checksums);
        j.doubled_dot = true;
        return j;
    }
    return judge(piece, line, checksums);
}

} // namespace tarnwick::detail
