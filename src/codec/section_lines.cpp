#include "section_lines.hpp"

#include "format.hpp"

#include <algorithm>
#include <cstdlib>
#include <string>

namespace tarnwick::detail {
namespace {

bool only_white_space(std::string_view text) {
    return std::all_of(text.begin(), text.end(), is_space);
}

bool starts_with(std::span<const char> piece, std::string_view prefix) {
    return std::string_view(piece.data(), piece.size()).starts_with(prefix);
}

// The rest of a line read in pieces, however long, to its line feed or the
// input's end: it holds nothing but white space. False too when a read
// error or a break cuts it off.
bool rest_of_line_is_white_space(LineReader& in) {
    constexpr std::size_t rest_piece = 64 * 1024;
    bool blank = true;
    while (blank && !in.at_line_start()) {
        const auto piece = in.piece(rest_piece);
        if (piece.empty()) return in.state() == InputState::ended;
        blank = only_white_space(std::string_view(piece.data(), piece.size()));
    }
    in.skip_rest_of_line();
    return blank;
}

} // namespace

bool is_end_line(std::span<const char> piece) {
    return starts_with(piece, "end");
}

bool is_bare_end_line(std::span<const char> piece) {
    const std::string_view text(piece.data(), piece.size());
    return text.starts_with("end") && only_white_space(text.substr(3));
}

std::optional<SizeLine> read_size_line_number(std::span<const char> piece) {
    const std::string_view text(piece.data(), piece.size());
    if (!text.starts_with("size") || text.size() < 5 || !is_space(text[4])) return std::nullopt;
    // White space, a sign and decimal digits; strtoll clamps to the range.
    const std::string line(text);
    const char* start = line.c_str() + 4;
    char* end = nullptr;
    const long long value = std::strtoll(start, &end, 10);
    if (end == start) return std::nullopt;
    const auto rest = static_cast<std::size_t>(end - line.c_str());
    if (!only_white_space(std::string_view(line).substr(rest))) return std::nullopt;
    // strtoll skipped the same white space as is_space.
    const std::size_t first = text.find_first_not_of(" \t\n\v\f\r", 4);
    return SizeLine{static_cast<std::int64_t>(value), text.substr(first, rest - first)};
}

Event section_end(SectionEnd end, std::int64_t expected_size) {
    Event event{Event::Kind::section_end};
    event.end = end;
    event.expected_size = expected_size;
    return event;
}

void SizeNumber::assign(std::string_view number) {
    length_ = std::min(number.size(), text_.size());
    std::copy_n(number.begin(), length_, text_.begin());
}

Event read_size_line(LineReader& in, std::int64_t size, SizeNumber& number) {
    in.skip_rest_of_line(); // of the end line, however long
    number.assign({});
    const auto line = in.piece(scan_piece_max);
    const auto expected = read_size_line_number(line);
    if (!expected) {
        in.give_back(line);
        return section_end(SectionEnd::no_size_line);
    }
    // Kept before reading on, which may move the piece in the reader's buffer.
    const std::int64_t value = expected->value;
    number.assign(expected->number);
    // A line padded past its piece, as fixed-length records are, is a size
    // line when nothing but white space follows to its end. One that is not
    // has been read to its end: the scanner would have passed over the rest
    // of a line that starts with "size" all the same.
    if (line.back() != '\n' && !rest_of_line_is_white_space(in)) {
        number.assign({});
        return section_end(SectionEnd::no_size_line);
    }
    // The clamped value never matches a number beyond the 64-bit range:
    // no section holds 2^63 - 1 bytes.
    if (value != size) return section_end(SectionEnd::wrong_size, value);
    return section_end(SectionEnd::verified);
}

Event input_gone(const LineReader& in, SectionEnd if_ended) {
    return section_end(in.state() == InputState::ended ? if_ended : SectionEnd::input_stopped);
}

} // namespace tarnwick::detail
