// The scanner: finds where sections start, between them.
//
// It reads the text in pieces of at most 79 characters and looks at each
// that starts a line for a begin line (begin_line.hpp). It reads such a
// line whole; one that does not fit is other text. A begin line that fits
// starts a section only when what follows it can be one, as the starter of
// its kind judges: for a uuencode section, what a reader of it tells first
// is data, or the end of the data at an end line (directly, or after the
// zero-length line), with no more than a run of other text before it
// (uuencode_reader.hpp bounds it, so that the lines looked at always stay
// buffered); for a base64 section anything but another begin line.
// Otherwise the lines looked at go back to the scanner, and the begin line
// was other text. At a section's start the starter makes a fresh reader of
// its kind, so that nothing of an earlier section carries over.
//
// A uuencode begin line behind a quote prefix (begin_line.hpp), as a reply
// quotes a section, starts a section whose lines carry the same prefix:
// the line reader takes it off each of them while the section is read.
//
// Each kind of section has one starter, listed in scanner.cpp; a new kind
// of section is a new starter and a new row there.
#pragma once

#include "base64_reader.hpp"
#include "begin_line.hpp"
#include "kernels/kernels.hpp"
#include "line_reader.hpp"
#include "section_reader.hpp"
#include "uuencode_reader.hpp"

#include <array>
#include <optional>
#include <span>

namespace tarnwick::detail {

class Scanner {
  public:
    Scanner(LineReader& in, const Kernels& kernels) : in_(&in), kernels_(&kernels) {}

    // Reads on to the next section's start: its begin line goes to `begin`,
    // and its reader, which reads on from there, is returned. Nothing once
    // the input is over.
    SectionReader* next_section(BeginLine& begin);

  private:
    // Looks at the lines after a begin line (the reader marked before them)
    // and makes the section's reader when they can start a section, left
    // where it reads on. Nothing otherwise, and the lines go back.
    using Starter = SectionReader* (Scanner::*)();
    struct StarterRow {
        SectionKind kind;
        bool quoted; // the begin line stands behind a quote prefix
        Starter start;
    };
    static const StarterRow starters[];

    bool read_begin_line(BeginLine& line, std::span<const char> first_piece);
    SectionReader* start_section(SectionKind kind, bool quoted);
    SectionReader* start_uuencode();
    SectionReader* start_quoted_uuencode();
    SectionReader* start_base64();

    LineReader* in_;
    const Kernels* kernels_;
    // The readers, made afresh in place for each section.
    std::optional<UuencodeReader> uuencode_;
    std::optional<Base64Reader> base64_;
    // The quote prefix of the begin line being looked at.
    std::array<char, quote_prefix_max> quote_{};
    std::size_t quote_length_ = 0;
};

} // namespace tarnwick::detail
