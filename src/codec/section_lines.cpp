#include "section_lines.hpp"

#include <cstdlib>
#include <string>

namespace tarnwick {
namespace {

std::string_view as_text(std::span<const char> piece) {
    const std::string_view text(piece.data(), piece.size());
    return text.substr(0, text.find('\0'));
}

bool starts_with(std::span<const char> piece, std::string_view prefix) {
    return std::string_view(piece.data(), piece.size()).starts_with(prefix);
}

} // namespace

bool is_end_line(std::span<const char> piece) {
    return starts_with(piece, "end");
}

bool is_size_line(std::span<const char> piece) {
    return starts_with(piece, "siz");
}

std::optional<std::int64_t> size_line_value(std::span<const char> piece) {
    const std::string text(as_text(piece));
    if (!text.starts_with("size")) return std::nullopt;
    // White space, a sign and decimal digits; strtoll clamps to the range.
    const char* start = text.c_str() + 4;
    char* end = nullptr;
    const long long value = std::strtoll(start, &end, 10);
    if (end == start) return std::nullopt;
    return static_cast<std::int64_t>(value);
}

Event section_end(SectionEnd end, std::int64_t expected_size) {
    Event event{Event::Kind::section_end};
    event.end = end;
    event.expected_size = expected_size;
    return event;
}

Event read_size_line(LineReader& in, std::int64_t size) {
    const auto line = in.piece(scan_piece_max);
    if (!is_size_line(line)) {
        in.give_back(line);
        return section_end(SectionEnd::no_size_line);
    }
    const auto expected = size_line_value(line);
    if (!expected) return section_end(SectionEnd::no_size_line);
    if (*expected != size) return section_end(SectionEnd::wrong_size, *expected);
    return section_end(SectionEnd::verified);
}

Event input_gone(const LineReader& in, SectionEnd if_ended) {
    return section_end(in.state() == InputState::ended ? if_ended : SectionEnd::input_stopped);
}

} // namespace tarnwick
