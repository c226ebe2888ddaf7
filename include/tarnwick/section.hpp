// What the decoder tells about the sections it finds: their kind, how each
// ended, and the events of Decoder::next().
#pragma once

#include <tarnwick/export.hpp>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string_view>

namespace tarnwick {

// The two kinds of section: tarnwick's own and classic uuencode text, which
// start with "begin ", and base64 text, which starts with "begin-base64 "
// and ends at a line "====".
enum class SectionKind { uuencode, base64 };

// The most bytes of a section's name that are kept; a longer name is
// flagged as too long, its first name_max bytes kept.
inline constexpr std::size_t name_max = 4096;

// How a section ended; section_end_rows below says more of each.
enum class SectionEnd {
    verified,      // the end line, and a size line that matches the bytes (the
                   // data lines may still have failed checksums: see is_whole())
    no_size_line,  // the end line, then no size line
    wrong_size,    // the size line gives another number of bytes
    no_end_line,   // the line after the data is not an end line, or there is none
    input_ended,   // the input ended before the end of the data
    input_stopped, // a read error or an interruption stopped the input
    // Base64 sections only, with the data line in Event::line:
    bad_character,      // a character outside the alphabet and its padding
    padding_before_end, // data after the padding that ends the data
    partial_group,      // the data end inside a group of four characters
};

namespace detail {

// What the library says of each end: one row for each, in the order of
// SectionEnd, so that a new end is one new row here.
struct SectionEndRow {
    SectionEnd end;
    std::string_view phrase; // what to_string() gives: how the section ended, not its data
    bool whole;              // the section ended at its end line, every byte back
};
inline constexpr SectionEndRow section_end_rows[] = {
    {SectionEnd::verified, "size line matches", true},
    {SectionEnd::no_size_line, "no size line", true},
    {SectionEnd::wrong_size, "wrong size", false},
    {SectionEnd::no_end_line, "no end line", false},
    {SectionEnd::input_ended, "input ended", false},
    {SectionEnd::input_stopped, "input stopped", false},
    {SectionEnd::bad_character, "bad character", false},
    {SectionEnd::padding_before_end, "padding before the end", false},
    {SectionEnd::partial_group, "partial group", false},
};
static_assert([] {
    for (std::size_t i = 0; i < std::size(section_end_rows); ++i)
        if (static_cast<std::size_t>(section_end_rows[i].end) != i) return false;
    return true;
}());

constexpr const SectionEndRow& row_of(SectionEnd end) {
    return section_end_rows[static_cast<std::size_t>(end)];
}

} // namespace detail

// A short phrase for how a section ended, such as "size line matches" or
// "no end line". It tells the end and size lines only: a section whose
// size line matches may still hold data lines that failed their checksums.
// Whether the bytes came back whole is DecodedSection::whole() or
// Decoder::section_whole() (is_whole() with the mismatches); use that, and
// to_string() to say why not.
TARNWICK_API std::string_view to_string(SectionEnd end);

// Whether a section came back whole: it ended at its end line (with a
// size line that matches, or with none, as classic and base64 text end)
// and no data line failed its checksum.
constexpr bool is_whole(SectionEnd end, std::size_t mismatches) {
    return detail::row_of(end).whole && mismatches == 0;
}

// A run of lines inside a uuencode section that are no data lines and are
// skipped: the mail or news headers, signatures and banners between the
// parts of a post, a line that a list server or a mailer put in. Its first
// and last line, numbered as data lines are.
struct OtherText {
    std::int64_t first_line = 0;
    std::int64_t last_line = 0;
    bool operator==(const OtherText&) const = default;
};

// The most runs of other text that are kept for one section; the rest are
// only counted.
inline constexpr std::size_t other_text_kept = 16;

// What Decoder::next() found.
struct Event {
    enum class Kind {
        section,     // a begin line: see Decoder::section_name() and the like
        data,        // `bytes` decoded bytes at the start of the buffer, the
                     // section's bytes from `offset` on
        mismatch,    // the data line `line` fails its checksum; its bytes came
                     // before, the section's bytes from `offset` to the last given
        section_end, // the section is over: `end`, `expected_size` for wrong_size,
                     // `line` for the base64 errors and `column` for those of
                     // one character
        finished,    // no more sections: see Decoder::input_state()
    };
    Kind kind = Kind::finished;
    std::size_t bytes = 0;
    std::int64_t line = 0; // data lines count from 1, the line after the begin line
    SectionEnd end = SectionEnd::verified;
    std::int64_t expected_size = 0; // clamped to the 64-bit range; as written:
                                    // Decoder::size_line_number()
    // Where in the section's bytes, counted from 0: of the first byte of a
    // data event, of the first byte of a mismatch's line.
    std::int64_t offset = 0;
    // For bad_character and padding_before_end, the column on `line` of the
    // character in error, counted from 1; 0 for every other event.
    std::int64_t column = 0;
};

} // namespace tarnwick
