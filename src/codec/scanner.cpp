#include "scanner.hpp"

#include "data_line_decode.hpp"
#include "section_lines.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

namespace tarnwick::detail {
namespace {

// The rest of a long begin line is read through in pieces of this size.
constexpr std::size_t begin_rest_piece = 64 * 1024;

// The lines a starter looks at always stay buffered for the rewind: a run
// of other text, the piece that ends it and the lines after the data.
static_assert(LineReader::default_capacity >=
              other_text_max + 2 * data_piece_max + 3 * scan_piece_max);

// What a uuencode reader tells first when a section starts: data, or the
// end of the data at an end line.
static_assert(LineReader::quote_max >= quote_prefix_max);

bool starts_uuencode(const Event& first) {
    return first.kind == Event::Kind::data ||
           (first.kind == Event::Kind::section_end &&
            (first.end == SectionEnd::verified || first.end == SectionEnd::no_size_line ||
             first.end == SectionEnd::wrong_size));
}

} // namespace

const Scanner::StarterRow Scanner::starters[] = {
    {SectionKind::uuencode, false, &Scanner::start_uuencode},
    {SectionKind::uuencode, true, &Scanner::start_quoted_uuencode},
    {SectionKind::base64, false, &Scanner::start_base64},
};

SectionReader* Scanner::next_section(BeginLine& begin) {
    in_->set_quote({}); // the last section's, if it was quoted
    for (;;) {
        const bool line_start = in_->at_line_start();
        const auto piece = in_->piece(scan_piece_max);
        if (piece.empty()) return nullptr;
        if (!line_start) continue;
        const std::size_t quote = quote_prefix(piece).value_or(0);
        const auto word = begin_word(piece.subspan(quote));
        if (!word) continue;
        quote_length_ = quote;
        std::copy_n(piece.begin(), quote, quote_.begin());
        BeginLine line(*word);
        if (!read_begin_line(line, piece.subspan(quote))) return nullptr;
        if (!line.fits()) continue;
        if (SectionReader* reader = start_section(line.kind(), quote > 0)) {
            begin = std::move(line);
            return reader;
        }
    }
}

// Reads the begin line to its line feed, however long; false when a read
// error or an interruption stops it first.
bool Scanner::read_begin_line(BeginLine& line, std::span<const char> first_piece) {
    for (auto piece = first_piece;; piece = in_->piece(begin_rest_piece)) {
        if (piece.empty()) {
            line.finish();
            return in_->state() == InputState::ended;
        }
        const bool whole = piece.back() == '\n';
        line.feed(piece.first(piece.size() - (whole ? 1 : 0)));
        if (whole) {
            line.finish();
            return true;
        }
    }
}

SectionReader* Scanner::start_section(SectionKind kind, bool quoted) {
    for (const StarterRow& row : starters) {
        if (row.kind != kind || row.quoted != quoted) continue;
        in_->mark();
        SectionReader* reader = (this->*row.start)();
        if (reader)
            in_->drop_mark();
        else
            in_->rewind_to_mark();
        return reader;
    }
    return nullptr;
}

// After a uuencode begin line: what a reader of the section tells first,
// read in a buffer of one line, so that it looks no further than the first
// data line.
SectionReader* Scanner::start_uuencode() {
    std::array<std::uint8_t, SectionReader::room_min> line;
    if (!starts_uuencode(uuencode_.emplace(*in_, *kernels_).next(line))) return nullptr;
    in_->rewind_to_mark();
    return &uuencode_.emplace(*in_, *kernels_);
}

// After a quoted uuencode begin line: the same, the prefix taken off each line.
SectionReader* Scanner::start_quoted_uuencode() {
    in_->set_quote({quote_.data(), quote_length_});
    SectionReader* reader = start_uuencode();
    if (!reader) in_->set_quote({});
    return reader;
}

// After a base64 begin line: any line but another begin line, left to the
// reader.
SectionReader* Scanner::start_base64() {
    const auto next = in_->piece(scan_piece_max);
    if (next.empty() || begin_word(next)) return nullptr;
    in_->rewind_to_mark();
    return &base64_.emplace(*in_, *kernels_);
}

} // namespace tarnwick::detail
