// Begin lines: which lines start a section, and the fields they hold. The
// one place for these rules; the decoder and, through it, the command
// follow them.
//
// A begin line starts a line with one of the words "begin", "begin-base64",
// "begin-encoded" or "begin-base64-encoded" and a space, then any further
// white space, then one or more octal digits (the mode), then white space
// or the line's end; then the name: the rest of the line without its
// leading and trailing white space. The line's text ends at its first NUL.
// The "-encoded" words, as `uuencode -e` writes them, carry the name in
// base64; the decoded name too loses its white space before and after. A line that starts with one
// of the words but does not fit is other text.
#pragma once

#include <tarnwick/section.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tarnwick::detail {

// The first word of a begin line and what it says about the section.
struct BeginWord {
    SectionKind kind = SectionKind::uuencode;
    bool name_in_base64 = false;
    std::size_t length = 5; // of the word, without its space
};

// The word a piece of text starts with, with its space; nothing when the
// piece starts with none of the four.
std::optional<BeginWord> begin_word(std::span<const char> piece);

// A uuencode begin line behind a quote prefix, as a reply quotes it: one or
// more ">", each with at most one space after it, then "begin " or
// "begin-encoded ". The prefix's length, at most quote_prefix_max; nothing
// for any other piece.
inline constexpr std::size_t quote_prefix_max = 32;
std::optional<std::size_t> quote_prefix(std::span<const char> piece);

// The piece starts with the word of a begin line, quoted or not: where data
// lines are expected, it ends the section.
bool starts_begin_line(std::span<const char> piece);

// The fields of a begin line, read whole, however long, in bounded memory.
class BeginLine {
  public:
    // For a line that starts with "begin ", or with the word given.
    BeginLine() = default;
    explicit BeginLine(const BeginWord& word) : word_(word), keyword_left_(word.length) {}

    // Feeds the next part of the line, the first starting with its first
    // word, none holding the line feed that ends the line.
    void feed(std::span<const char> part);
    // After the last part: decodes a name carried in base64.
    void finish();

    // The line fits the form above, its name aside.
    bool fits() const { return has_mode_ && !misfit_; }
    SectionKind kind() const { return word_.kind; }

    // The low nine bits of the mode, for a line that fits.
    unsigned mode() const { return mode_; }

    // The name, at most name_max bytes of it as read (decoded from base64
    // after the "-encoded" words); empty when there is none, or when a name
    // in base64 is no base64 text or decodes to a NUL.
    std::string_view name() const;
    // The name is longer than name_max bytes; name() holds its start.
    bool name_too_long() const { return name_end_ > name_max; }

  private:
    enum class Step { keyword, space_before_mode, mode, space_before_name, name, done };
    void take(char c);

    BeginWord word_;
    Step step_ = Step::keyword;
    std::size_t keyword_left_ = word_.length; // the letters of the first word still to come
    bool has_mode_ = false;
    bool misfit_ = false; // something else came after the digits
    unsigned mode_ = 0;
    std::string name_;           // the first name_max bytes of the name
    std::uint64_t name_len_ = 0; // the name's length with its trailing white space
    std::uint64_t name_end_ = 0; // the name's length without it
};

} // namespace tarnwick::detail
