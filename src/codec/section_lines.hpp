// The lines around a section's data: begin, end and size lines. No I/O.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace tarnwick {

// Begin, end and size lines are read as pieces of at most this many characters.
inline constexpr std::size_t scan_piece_max = 79;

// A section starts at a piece whose first six characters are "begin ".
bool is_begin_line(std::span<const char> piece);

// A base64 section starts at a piece whose first thirteen characters are
// "begin-base64 ".
bool is_base64_begin_line(std::span<const char> piece);

// The line after the data must start with "end".
bool is_end_line(std::span<const char> piece);

// A size line starts with "siz"; only such a line after the end line is
// taken as the size line.
bool is_size_line(std::span<const char> piece);

// The number on a size line: a piece starting with "siz", read as
// "size %ld" reads it (after "size" and any white space an optional sign
// and decimal digits), clamped to the signed 64-bit range. Nothing when the
// piece is no size line or holds no number.
std::optional<std::int64_t> size_line_value(std::span<const char> piece);

} // namespace tarnwick
