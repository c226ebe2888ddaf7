// What the decoder tells about the sections it finds: their kind, how each
// ended, and the events of Decoder::next().
#pragma once

#include <tarnwick/export.hpp>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tarnwick {

// The two kinds of section: tarnwick's own and classic uuencode text, which
// start with "begin ", and base64 text, which starts with "begin-base64 "
// and ends at a line "====".
enum class SectionKind { uuencode, base64 };

// The most bytes of a section's name that are kept; a longer name is
// flagged as too long, its first name_max bytes kept.
inline constexpr std::size_t name_max = 4096;

// How a section ended.
enum class SectionEnd {
    verified,      // the end line, and a size line that matches the bytes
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

// A short phrase for the end, such as "verified" or "no end line".
TARNWICK_API std::string_view to_string(SectionEnd end);

// Whether a section came back whole: it ended at its end line (with a
// size line that matches, or with none, as classic and base64 text end)
// and no data line failed its checksum.
constexpr bool is_whole(SectionEnd end, std::size_t mismatches) {
    return (end == SectionEnd::verified || end == SectionEnd::no_size_line) && mismatches == 0;
}

// What Decoder::next() found.
struct Event {
    enum class Kind {
        section,     // a begin line: see Decoder::section_name() and the like
        data,        // `bytes` decoded bytes at the start of the buffer
        mismatch,    // the data line `line` fails its checksum (its bytes came before)
        section_end, // the section is over: `end`, `expected_size` for wrong_size,
                     // `line` for the base64 errors
        finished,    // no more sections: see Decoder::input_state()
    };
    Kind kind = Kind::finished;
    std::size_t bytes = 0;
    std::int64_t line = 0; // data lines count from 1, the line after the begin line
    SectionEnd end = SectionEnd::verified;
    std::int64_t expected_size = 0; // clamped to the 64-bit range; as written:
                                    // Decoder::size_line_number()
};

} // namespace tarnwick
