#include "uu_line_judge.hpp"

#include "data_line_decode.hpp"
#include "format.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

namespace tarnwick::detail {
namespace {

using namespace std::string_view_literals;

constexpr bool in_alphabet(char c) {
    return (c >= ' ' && c <= '`') || c == '~';
}

// The line's text as the reading rules end it: at its first CR, LF or NUL.
std::string_view line_text(std::span<const char> piece) {
    const std::string_view text(piece.data(), piece.size());
    return text.substr(0, std::min(text.find_first_of("\r\n\0"sv), text.size()));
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
    if (!text.starts_with("..")) return false;
    const std::size_t full = full_length(count_of('.'));
    if (text.size() == full + 2) return true;
    return text.size() == full + 1 && !checksums && !checksum_matches(piece);
}

// A line shorter than its full length that still ends in a space lost no
// trailing spaces: it is other text (a signature's "-- ", a banner's "_=_ "),
// and so is the signature's "--" that lost its space.
UuLineJudgement judge(std::span<const char> piece, std::string_view text, bool checksums) {
    UuLineJudgement j;
    if (std::all_of(text.begin(), text.end(), is_space)) {
        j.kind = UuLine::blank;
        return j;
    }
    const unsigned count = count_of(text[0]);
    const std::size_t full = full_length(count);
    const bool fits = text.size() == full || text.size() == full + 1;
    // For the zero-length line every character counts: indented prose is
    // no zero-length line.
    const std::string_view read = count == 0 ? text : text.substr(0, full + 1);
    const bool alphabet = std::all_of(read.begin(), read.end(), in_alphabet);
    if (!alphabet && !fits) return j;
    if (count == 0) {
        j.kind = UuLine::zero_length;
        j.exact = alphabet && fits;
        return j;
    }
    if (alphabet && text.size() < full && (text.back() == ' ' || text == "--")) return j;
    j.count = count;
    j.kind = alphabet && text.size() < full ? UuLine::short_data : UuLine::data;
    j.exact = alphabet && (text.size() == full + 1 ? checksum_matches(piece)
                                                   : text.size() == full && !checksums);
    return j;
}

} // namespace

UuLineJudgement judge_uu_line(std::span<const char> piece, bool checksums) {
    const std::string_view text = line_text(piece);
    if (doubled_dot(piece, text, checksums)) {
        UuLineJudgement j = judge(piece.subspan(1), text.substr(1), checksums);
        j.doubled_dot = true;
        return j;
    }
    return judge(piece, text, checksums);
}

} // namespace tarnwick::detail
