// Which lines inside a uuencode section can be data lines, and which are
// other text: mail and news headers between the parts of a post, a
// signature, a line that a list server or a mailer put in. No I/O.
//
// A line is judged by its text up to its first CR, LF or NUL, where the
// reading rules end it, against what its length character announces: n
// bytes take the length character and 4 * ceil(n / 3) group characters
// (the line's full length), then the checksum character. The alphabet is
// what every encoder writes, space to grave accent, and the tilde that the
// reading rules take for a caret; it is judged on the columns the decoder
// reads (the length character, the groups and the checksum character).
#pragma once

#include <cstddef>
#include <span>

namespace tarnwick::detail {

enum class UuLine {
    data,        // a data line: decoded
    zero_length, // the length character reads as 0: the data end
    blank,       // nothing but white space: the zero-length line only before an end line
    short_data,  // the alphabet alone, shorter than its full length and not ending
                 // in a space: data that lost its trailing spaces where the data go
                 // on after it, else other text (a shorter line that ends in a
                 // space lost none, and is other text, as is "--")
    other_text,  // a character outside the alphabet and a length that does not fit
};

struct UuLineJudgement {
    UuLine kind = UuLine::other_text;
    // Right length (full, with a matching checksum character where the
    // section has checksums, or without one where it has none), every
    // character of the alphabet: only such a line takes the data up again
    // after other text.
    bool exact = false;
    // A news server doubled the line's leading dot: the line is read
    // without its first character.
    bool doubled_dot = false;
    // The line's bytes: the length character's count (0 for zero_length,
    // blank and other_text).
    unsigned count = 0;
};

// Judges one piece of a line inside a section; `checksums` when an earlier
// line of the section carried a checksum character.
//
// A doubled leading dot, as a news server leaves it when it does not undo
// its dot-stuffing, is taken off a line that starts with ".." and is one
// character too long: longer than full length and checksum, or, in a
// section without checksums, one longer than its full length while the
// line as it stands fails its checksum.
UuLineJudgement judge_uu_line(std::span<const char> piece, bool checksums);

} // namespace tarnwick::detail
