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

// The name on a begin line, read as "begin %o %s" reads it: after "begin"
// and any white space one or more octal digits, then after any white space
// the characters up to the next white space. Nothing when there is no mode
// or no name. The piece counts as ending at its first NUL.
std::optional<std::string_view> begin_line_name(std::span<const char> piece);

// The text after the last '/' of a path: a name that cannot leave its directory.
std::string_view last_component(std::string_view path);

// The line after the data must start with "end".
bool is_end_line(std::span<const char> piece);

// The number on a size line: a piece starting with "siz", read as
// "size %ld" reads it (after "size" and any white space an optional sign
// and decimal digits), clamped to the signed 64-bit range. Nothing when the
// piece is no size line or holds no number.
std::optional<std::int64_t> size_line_value(std::span<const char> piece);

} // namespace tarnwick
