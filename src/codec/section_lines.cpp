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
    if (piece.size() == scan_piece_max && text.back() != '\n') return std::nullopt;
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
    const auto line = in.piece(scan_piece_max);
    const auto expected = read_size_line_number(line);
    if (!expected) {
        number.assign({});
        in.give_back(line);
        return section_end(SectionEnd::no_size_line);
    }
    number.assign(expected->number);
    // The clamped value never matches a number beyond the 64-bit range:
    // no section holds 2^63 - 1 bytes.
    if (expected->value != size) return section_end(SectionEnd::wrong_size, expected->value);
    return section_end(SectionEnd::verified);
}

Event input_gone(const LineReader& in, SectionEnd if_ended) {
    return section_end(in.state() == InputState::ended ? if_ended : SectionEnd::input_stopped);
}

} // namespace tarnwick::detail
