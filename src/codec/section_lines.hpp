// The lines after a section's data: the end line and the size line, and
// the events that end a section. No I/O.
#pragma once

#include "line_reader.hpp"

#include <tarnwick/section.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace tarnwick {

// Begin, end and size lines are read as pieces of at most this many characters.
inline constexpr std::size_t scan_piece_max = 79;

// The line after the zero-length line must start with "end".
bool is_end_line(std::span<const char> piece);

// A line that is "end" and nothing but white space after it: where a data
// line is expected it ends the data, as if the zero-length line had come
// before it (no data line starts with a lower-case letter).
bool is_bare_end_line(std::span<const char> piece);

// The number on a size line: "size", white space, an optional sign and
// decimal digits, then nothing but white space to the line's end, which
// the piece must hold (or the input's end). Clamped to the signed 64-bit
// range. Nothing for any other piece, which is other text.
std::optional<std::int64_t> size_line_value(std::span<const char> piece);

// The event that ends a section.
Event section_end(SectionEnd end, std::int64_t expected_size = 0);

// After the end line: the size line, when one follows, compared with the
// section's `size`. Any other line goes back to the scanner, so that a
// section right after a classic one is found.
Event read_size_line(LineReader& in, std::int64_t size);

// The end of the input within a section: input_stopped when a read error
// or an interruption stopped it, `if_ended` when it ended.
Event input_gone(const LineReader& in, SectionEnd if_ended);

} // namespace tarnwick
