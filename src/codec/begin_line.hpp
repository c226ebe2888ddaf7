// Begin lines: which lines start a section, and the fields they hold. The
// one place for these rules; the decoder and, through it, the command
// follow them.
#pragma once

#include <tarnwick/section.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tarnwick {

// The kind of section a piece of text starts, when its first characters
// are "begin " or "begin-base64 "; nothing for any other piece.
std::optional<SectionKind> begin_line_kind(std::span<const char> piece);

// The fields of a begin line, read whole, however long, in bounded memory.
// The line's text ends at its first NUL. After the first word and any white
// space come one or more octal digits (the mode), then any white space,
// then the name: the rest of the text without its trailing white space.
class BeginLine {
  public:
    // For the begin line of a section of this kind: "begin" or "begin-base64".
    explicit BeginLine(SectionKind kind = SectionKind::uuencode)
        : keyword_left_(kind == SectionKind::base64 ? 12 : 5) {}

    // Feeds the next part of the line, the first starting with its first
    // word, none holding the line feed that ends the line.
    void feed(std::span<const char> part);

    // The low nine bits of the mode; nothing when there is no octal digit.
    std::optional<unsigned> mode() const { return has_mode_ ? std::optional(mode_) : std::nullopt; }

    // The name as read, at most name_max bytes of it; empty when there is none.
    std::string_view name() const;
    // The name is longer than name_max bytes; name() holds its start.
    bool name_too_long() const { return name_end_ > name_max; }

  private:
    enum class Step { keyword, space_before_mode, mode, space_before_name, name, done };
    void take(char c);

    Step step_ = Step::keyword;
    std::size_t keyword_left_; // the letters of the first word still to come
    bool has_mode_ = false;
    unsigned mode_ = 0;
    std::string name_;           // the first name_max bytes of the name
    std::uint64_t name_len_ = 0; // the name's length with its trailing white space
    std::uint64_t name_end_ = 0; // the name's length without it
};

} // namespace tarnwick
