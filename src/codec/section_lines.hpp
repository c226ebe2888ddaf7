// The lines after a section's data: the end line and the size line, and
// the events that end a section. No I/O.
#pragma once

#include "line_reader.hpp"

#include <tarnwick/section.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace tarnwick::detail {

// Begin, end and size lines are read as pieces of at most this many characters.
inline constexpr std::size_t scan_piece_max = 79;

// The line after the zero-length line must start with "end".
bool is_end_line(std::span<const char> piece);

// A line that is "end" and nothing but white space after it: where a data
// line is expected it ends the data, as if the zero-length line had come
// before it (no data line starts with a lower-case letter).
bool is_bare_end_line(std::span<const char> piece);

// A size line's number: its value, clamped to the signed 64-bit range, and
// its text as written (the sign and digits), a view into the piece.
struct SizeLine {
    std::int64_t value = 0;
    std::string_view number;
};

// The number on a size line: "size", white space, an optional sign and
// decimal digits, then nothing but white space to the piece's end. Nothing
// for any other piece, which is other text.
std::optional<SizeLine> read_size_line_number(std::span<const char> piece);

// The event that ends a section.
Event section_end(SectionEnd end, std::int64_t expected_size = 0);

// A size line's number as written, kept after its line is read; empty
// when there is none. Of fixed size, so that the readers stay trivially
// movable.
class SizeNumber {
  public:
    void assign(std::string_view number);
    std::string_view view() const { return {text_.data(), length_}; }

  private:
    std::array<char, scan_piece_max> text_{};
    std::size_t length_ = 0;
};

// After the end line, which is read to its line feed however long: the
// size line, when one follows, compared with the section's `size`. Its
// number must stand in its first piece; white space may follow it to the
// line's end however long. The number as written goes to `number` (emptied
// when there is no size line). Any other line goes back to the scanner, so
// that a section right after a classic one is found.
Event read_size_line(LineReader& in, std::int64_t size, SizeNumber& number);

// The end of the input within a section: input_stopped when a read error
// or an interruption stopped it, `if_ended` when it ended.
Event input_gone(const LineReader& in, SectionEnd if_ended);

} // namespace tarnwick::detail
