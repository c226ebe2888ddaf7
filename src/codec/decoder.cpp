// The decoder: a scanner that finds sections, and one reader per kind of
// section that reads the section's lines after its begin line.
//
// Between sections the scanner reads the text in pieces of at most 79
// characters and looks at each that starts a line for a begin line
// (begin_line.hpp). It reads such a line whole; one that does not fit is
// other text. A begin line that fits starts a section only when what
// follows it can be one: for a uuencode section a data line, or an end
// line (directly, or after the zero-length line); for a base64 section
// anything but another begin line. Otherwise the lines looked at go back to
// the scanner, except a zero-length line, and the begin line was other
// text. At a section's start the scanner makes a fresh reader of its kind
// (so nothing of an earlier section carries over) and tells `section`.
//
// From then on each call goes to that reader, which tells the section's
// data, its checksum mismatches and at last its section_end, whole or
// broken; the reader is then dropped and the scanner goes on from the line
// after the section, or from the line the reader gave back: a begin line
// where data were expected, or a line read in place of an end line or a
// size line that is not one. The input's end while scanning is `finished`.
//
// Bytes that a buffer too small for a reader cannot take are decoded into
// the decoder's own spill buffer and handed out from there first.
#include <tarnwick/decoder.hpp>

#include "base64_reader.hpp"
#include "begin_line.hpp"
#include "data_line_decode.hpp"
#include "kernels/kernels.hpp"
#include "line_reader.hpp"
#include "section_lines.hpp"
#include "uuencode_reader.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace tarnwick {

// The codec's internals, used to build the public interface.
using namespace detail;
namespace {

// The rest of a long begin line is read through in pieces of this size.
constexpr std::size_t begin_rest_piece = 64 * 1024;

// The least room any reader needs, and the spill buffer that gives it.
constexpr std::size_t reader_room = std::max(UuencodeReader::room_min, Base64Reader::room_min);
static_assert(reader_room == Decoder::line_bytes_max && reader_room == data_line_bytes_max);

} // namespace

struct Decoder::State {
    explicit State(Source& source) : in(source) {}
    explicit State(std::string_view text) : in(std::span<const char>(text.data(), text.size())) {}

    Event scan();
    bool read_begin_line(BeginLine& line, std::span<const char> first_piece);
    bool start_section(SectionKind kind);
    enum class UuencodeStart { none, data, end_line_read };
    UuencodeStart uuencode_start();
    Event read_section(std::span<std::uint8_t> buffer);
    Event hand_out_spill(std::span<std::uint8_t> buffer);
    std::int64_t size() const;
    std::string_view size_line_number() const;

    LineReader in;
    // The kernels, chosen here for every decoder and given to its readers.
    const Kernels& kernels = best_kernels();
    // The current section's reader; none between sections.
    std::variant<std::monostate, UuencodeReader, Base64Reader> reader;
    SectionKind kind = SectionKind::uuencode;
    BeginLine begin;
    std::int64_t last_size = 0;
    SizeNumber size_number; // the last section's, once it has ended
    SectionEnd last_end = SectionEnd::verified;
    std::size_t mismatches = 0;

    std::array<std::uint8_t, reader_room> spill{};
    std::size_t spill_at = 0;
    std::size_t spill_end = 0;
};

Event Decoder::State::scan() {
    for (;;) {
        const bool line_start = in.at_line_start();
        const auto piece = in.piece(scan_piece_max);
        if (piece.empty()) return Event{Event::Kind::finished};
        if (!line_start) continue;
        const auto word = begin_word(piece);
        if (!word) continue;
        BeginLine line(*word);
        if (!read_begin_line(line, piece)) return Event{Event::Kind::finished};
        if (!line.fits() || !start_section(line.kind())) continue;
        kind = line.kind();
        begin = std::move(line);
        last_size = 0;
        size_number.assign({});
        mismatches = 0;
        return Event{Event::Kind::section};
    }
}

// Reads the begin line to its line feed, however long; false when a read
// error or an interruption stops it first.
bool Decoder::State::read_begin_line(BeginLine& line, std::span<const char> first_piece) {
    for (auto piece = first_piece;; piece = in.piece(begin_rest_piece)) {
        if (piece.empty()) {
            line.finish();
            return in.state() == InputState::ended;
        }
        const bool whole = piece.back() == '\n';
        line.feed(piece.first(piece.size() - (whole ? 1 : 0)));
        if (whole) {
            line.finish();
            return true;
        }
    }
}

// Makes the reader for a section of this kind after its begin line, when
// the lines after it can start a section.
bool Decoder::State::start_section(SectionKind section_kind) {
    if (section_kind == SectionKind::uuencode) {
        const UuencodeStart start = uuencode_start();
        if (start == UuencodeStart::none) return false;
        reader.emplace<UuencodeReader>(in, kernels, start == UuencodeStart::end_line_read);
        return true;
    }
    const auto next = in.piece(scan_piece_max);
    in.give_back(next);
    if (next.empty() || begin_word(next)) return false;
    reader.emplace<Base64Reader>(in, kernels);
    return true;
}

// What follows a uuencode begin line: a data line (left to the reader), an
// end line (directly, or after the zero-length line, both read), or
// nothing that starts a section.
Decoder::State::UuencodeStart Decoder::State::uuencode_start() {
    const auto next = in.piece(data_piece_max);
    if (next.empty()) return UuencodeStart::none;
    if (is_bare_end_line(next)) return UuencodeStart::end_line_read;
    in.give_back(next);
    if (next[0] >= 'a' && next[0] <= 'z') return UuencodeStart::none;
    std::array<std::uint8_t, data_line_bytes_max> bytes;
    if (decode_data_line(next, bytes.data()).count > 0) return UuencodeStart::data;
    in.piece(data_piece_max); // the zero-length line
    const auto end = in.piece(scan_piece_max);
    if (is_end_line(end)) return UuencodeStart::end_line_read;
    in.give_back(end);
    return UuencodeStart::none;
}

Event Decoder::State::read_section(std::span<std::uint8_t> buffer) {
    const Event event = std::visit(
        [&](auto& r) {
            if constexpr (std::is_same_v<std::decay_t<decltype(r)>, std::monostate>)
                return Event{Event::Kind::finished};
            else
                return r.next(buffer);
        },
        reader);
    if (event.kind == Event::Kind::mismatch) ++mismatches;
    if (event.kind == Event::Kind::section_end) {
        last_size = size();
        size_number.assign(size_line_number());
        last_end = event.end;
        reader.emplace<std::monostate>();
    }
    return event;
}

Event Decoder::State::hand_out_spill(std::span<std::uint8_t> buffer) {
    const std::size_t n = std::min(buffer.size(), spill_end - spill_at);
    std::copy_n(spill.begin() + static_cast<std::ptrdiff_t>(spill_at), n, buffer.begin());
    spill_at += n;
    return Event{Event::Kind::data, n};
}

// The bytes of the section given to the caller so far.
std::int64_t Decoder::State::size() const {
    const auto spilled = static_cast<std::int64_t>(spill_end - spill_at);
    if (const auto* uu = std::get_if<UuencodeReader>(&reader)) return uu->size() - spilled;
    if (const auto* b64 = std::get_if<Base64Reader>(&reader)) return b64->size() - spilled;
    return last_size;
}

// The number on the current section's size line, once it has been read.
std::string_view Decoder::State::size_line_number() const {
    if (const auto* uu = std::get_if<UuencodeReader>(&reader)) return uu->size_number();
    if (const auto* b64 = std::get_if<Base64Reader>(&reader)) return b64->size_number();
    return size_number.view();
}

Decoder::Decoder(Source& source) : state_(std::make_unique<State>(source)) {}
Decoder::Decoder(std::string_view text) : state_(std::make_unique<State>(text)) {}
Decoder::~Decoder() = default;

Event Decoder::next(std::span<std::uint8_t> buffer) {
    State& s = *state_;
    if (buffer.empty()) return Event{Event::Kind::data};
    if (s.spill_at < s.spill_end) return s.hand_out_spill(buffer);
    if (std::holds_alternative<std::monostate>(s.reader)) return s.scan();
    if (buffer.size() >= reader_room) return s.read_section(buffer);
    const Event event = s.read_section(s.spill);
    if (event.kind != Event::Kind::data) return event;
    s.spill_at = 0;
    s.spill_end = event.bytes;
    return s.hand_out_spill(buffer);
}

SectionKind Decoder::section_kind() const {
    return state_->kind;
}

std::string_view Decoder::section_name() const {
    return state_->begin.name();
}

bool Decoder::section_name_too_long() const {
    return state_->begin.name_too_long();
}

unsigned Decoder::section_mode() const {
    return state_->begin.mode();
}

std::int64_t Decoder::section_size() const {
    return state_->size();
}

std::string_view Decoder::size_line_number() const {
    return state_->size_line_number();
}

bool Decoder::section_whole() const {
    return std::holds_alternative<std::monostate>(state_->reader) &&
           is_whole(state_->last_end, state_->mismatches);
}

InputState Decoder::input_state() const {
    return state_->in.state();
}

std::string_view to_string(SectionEnd end) {
    switch (end) {
    case SectionEnd::verified:
        return "verified";
    case SectionEnd::no_size_line:
        return "no size line";
    case SectionEnd::wrong_size:
        return "wrong size";
    case SectionEnd::no_end_line:
        return "no end line";
    case SectionEnd::input_ended:
        return "input ended";
    case SectionEnd::input_stopped:
        return "input stopped";
    case SectionEnd::bad_character:
        return "bad character";
    case SectionEnd::padding_before_end:
        return "padding before the end";
    case SectionEnd::partial_group:
        return "partial group";
    }
    return "unknown";
}

std::vector<DecodedSection> decode(std::string_view text) {
    Decoder decoder(text);
    std::vector<DecodedSection> sections;
    std::vector<std::uint8_t> buffer(256 * 1024);
    for (;;) {
        const Event event = decoder.next(buffer);
        switch (event.kind) {
        case Event::Kind::section:
            sections.emplace_back();
            sections.back().kind = decoder.section_kind();
            sections.back().name = decoder.section_name();
            sections.back().name_too_long = decoder.section_name_too_long();
            sections.back().mode = decoder.section_mode();
            break;
        case Event::Kind::data:
            sections.back().bytes.insert(sections.back().bytes.end(), buffer.begin(),
                                         buffer.begin() + static_cast<std::ptrdiff_t>(event.bytes));
            break;
        case Event::Kind::mismatch:
            sections.back().mismatches.push_back(event.line);
            break;
        case Event::Kind::section_end:
            sections.back().end = event.end;
            sections.back().expected_size = event.expected_size;
            sections.back().expected_size_text = decoder.size_line_number();
            sections.back().error_line = event.line;
            break;
        case Event::Kind::finished:
            return sections;
        }
    }
}

} // namespace tarnwick
