// The lines around a section's data: begin, end and size lines. No I/O.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tarnwick {

// Begin, end and size lines are read as pieces of at most this many characters.
inline constexpr std::size_t scan_piece_max = 79;

// A section starts at a piece whose first six characters are "begin ".
bool is_begin_line(std::span<const char> piece);

// The most bytes of a begin line's name that are kept; a longer name is refused.
inline constexpr std::size_t begin_name_max = 4096;

// The fields of a begin line, read whole, however long, with bounded memory.
// The line's text ends at its first NUL. After "begin" and any white space
// come one or more octal digits (the mode), then any white space, then the
// name: the rest of the text without its trailing white space.
class BeginLine {
  public:
    // Feeds the next part of the line, the first starting with "begin ",
    // none holding the line feed that ends the line.
    void feed(std::span<const char> part);

    // The low nine bits of the mode; nothing when there is no octal digit.
    std::optional<unsigned> mode() const { return has_mode_ ? std::optional(mode_) : std::nullopt; }

    // The name, at most begin_name_max bytes of it; empty when there is none.
    std::string_view name() const;
    bool name_too_long() const { return name_end_ > begin_name_max; }

  private:
    enum class Step { keyword, space_before_mode, mode, space_before_name, name, done };
    void take(char c);

    Step step_ = Step::keyword;
    std::size_t keyword_left_ = 5; // the letters of "begin"
    bool has_mode_ = false;
    unsigned mode_ = 0;
    std::string name_;           // the first begin_name_max bytes of the name
    std::uint64_t name_len_ = 0; // the name's length with its trailing white space
    std::uint64_t name_end_ = 0; // the name's length without it
};

// The text after the last '/' of a path: a name that cannot leave its directory.
std::string_view last_component(std::string_view path);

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
