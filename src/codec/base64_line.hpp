// The base64 data-line decoder: the lines of one base64 section in, their
// bytes out, with the groups that straddle lines carried from one line to
// the next. No I/O.
#pragma once

#include "kernels/kernels.hpp"

#include <cstddef>
#include <cstdint>
#include <span>

namespace tarnwick::detail {

enum class Base64Error {
    none,
    // A byte outside the alphabet and '=', a CR before the line's trailer,
    // or a '=' where padding cannot stand: as the first or second character
    // of a group, or after the group whose padding ended the data.
    bad_character,
    // A character of the alphabet after padding: the padding of a group
    // came before the end of the data.
    padding_before_end,
    // At the end of the section, a group lacks some of its four characters.
    partial_group,
};

struct Base64Line {
    std::size_t count = 0; // bytes written
    Base64Error error = Base64Error::none;
    std::size_t column = 0; // 0-based, of the character in error on its line
};

// Decodes the data lines of one base64 section, one object per section.
class Base64Decoder {
  public:
    explicit Base64Decoder(const Kernels& kernels) : kernels_(&kernels) {}

    // Decodes one line, given without its line feed. The line's trailer, a
    // run of spaces and tabs holding at most one CR, is ignored; every other
    // character is a 6-bit value of the standard alphabet or a '='. Four
    // characters make a group of three bytes, and a group may straddle
    // lines: up to three characters of a group are kept for the next line.
    // '=' may stand only as the last one or two characters of a group whose
    // other characters are data ("xx==" gives one byte, "xxx=" two); the
    // bits of the last data character that fall outside the bytes are
    // ignored. The first padded group ends the data: after it, on this line
    // or a later one, any data character is an error.
    //
    // Writes the bytes of the groups that the line completes to `out`, which
    // needs room for 3 * (line.size() / 4) + 3 bytes, and returns their
    // count. At the first character in error, decoding stops: the result
    // names the error and the character's column; the groups before it have
    // been written or kept, and the rest of the line is not read.
    //
    // Without pending characters or padding, the kernel decodes the line's
    // leading whole groups, so a line of alphabet characters alone goes
    // through the kernel entirely; the rest is taken one character at a time.
    Base64Line decode_line(std::span<const char> line, std::uint8_t* out) {
        return decode_part(line, true, out);
    }

    // Decodes a line given in parts, `line_end` set for its last one, by
    // the same rules: a part that does not end its line holds back its
    // spaces, tabs and CRs at its end, which are the line's trailer if only
    // more of them follow, and a bad character when anything else follows
    // or the trailer holds more than one CR: the same bytes and error as
    // for the line whole, however it is cut into parts, and the error's
    // column counted from the line's first part.
    Base64Line decode_part(std::span<const char> part, bool line_end, std::uint8_t* out);

    // At the section's terminator line: partial_group when 1 to 3
    // characters of a group are pending (data or '='), else none.
    Base64Error finish() const;

    // No characters of a group are pending and no padding has ended the
    // data: a line of whole groups may go to the kernel directly.
    bool idle() const { return filled_ == 0 && !ended_; }

  private:
    const Kernels* kernels_;
    std::uint32_t bits_ = 0; // the pending group's values so far, '=' as 0
    unsigned filled_ = 0;    // characters of the pending group, 0 to 3
    unsigned pads_ = 0;      // how many of them are '='
    bool ended_ = false;     // a padded group has ended the data
    // The line so far ends in characters held back as its trailer.
    bool in_trailer_ = false;
    unsigned trailer_crs_ = 0;    // the CRs among them
    std::size_t held_column_ = 0; // the column of the first of them
    std::size_t line_column_ = 0; // the line's characters in the parts before

    Base64Line decode_groups(std::span<const char> groups, std::uint8_t* out);
    bool hold_trailer(std::span<const char> blanks, bool line_end);
};

// The line that ends a base64 section: "====" followed by nothing but a
// trailer of spaces and tabs holding at most one CR.
bool is_base64_terminator(std::span<const char> line);

// The same rule over a line given in parts: the characters after "====",
// part by part, with `crs` the CRs among those before; true while they
// can still be the trailer.
bool continues_trailer(std::span<const char> text, unsigned& crs);

} // namespace tarnwick::detail
