#include "scanner.hpp"

#include "data_line_decode.hpp"
#include "section_lines.hpp"

#include <array>
#include <cstdint>

namespace tarnwick::detail {
namespace {

// The rest of a long begin line is read through in pieces of this size.
constexpr std::size_t begin_rest_piece = 64 * 1024;

// The lines a starter looks at always stay buffered for the rewind.
static_assert(LineReader::default_capacity >= data_piece_max + scan_piece_max);

} // namespace

const Scanner::StarterRow Scanner::starters[] = {
    {SectionKind::uuencode, &Scanner::start_uuencode},
    {SectionKind::base64, &Scanner::start_base64},
};

SectionReader* Scanner::next_section(BeginLine& begin) {
    for (;;) {
        const bool line_start = in_->at_line_start();
        const auto piece = in_->piece(scan_piece_max);
        if (piece.empty()) return nullptr;
        if (!line_start) continue;
        const auto word = begin_word(piece);
        if (!word) continue;
        BeginLine line(*word);
        if (!read_begin_line(line, piece)) return nullptr;
        if (!line.fits()) continue;
        if (SectionReader* reader = start_section(line.kind())) {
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

SectionReader* Scanner::start_section(SectionKind kind) {
    for (const StarterRow& row : starters) {
        if (row.kind != kind) continue;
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

// After a uuencode begin line: a data line (left to the reader), or an end
// line, directly or after the zero-length line (read, so that the reader
// starts at the size line).
SectionReader* Scanner::start_uuencode() {
    const auto next = in_->piece(data_piece_max);
    if (next.empty()) return nullptr;
    if (is_bare_end_line(next)) return &uuencode_.emplace(*in_, *kernels_, true);
    if (next[0] >= 'a' && next[0] <= 'z') return nullptr;
    std::array<std::uint8_t, data_line_bytes_max> bytes;
    if (decode_data_line(next, bytes.data()).count > 0) {
        in_->rewind_to_mark();
        return &uuencode_.emplace(*in_, *kernels_);
    }
    if (!is_end_line(in_->piece(scan_piece_max))) return nullptr;
    return &uuencode_.emplace(*in_, *kernels_, true);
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
