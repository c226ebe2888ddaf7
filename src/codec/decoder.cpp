// The decoder: the scanner (scanner.hpp) finds each section's start and
// makes its reader; from then on each call goes to that reader, which tells
// the section's data, its checksum mismatches and at last its section_end,
// whole or broken. The reader is then dropped and the scanner goes on from
// the line after the section, or from the line the reader gave back: a
// begin line where data were expected, or a line read in place of an end
// line or a size line that is not one. The input's end while scanning is
// `finished`.
//
// Bytes that a buffer too small for a reader cannot take are decoded into
// the decoder's own spill buffer and handed out from there first.
#include <tarnwick/decoder.hpp>

#include "begin_line.hpp"
#include "data_line_decode.hpp"
#include "kernels/kernels.hpp"
#include "line_reader.hpp"
#include "repair/repair_lines.hpp"
#include "scanner.hpp"
#include "section_lines.hpp"
#include "section_reader.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <string_view>

namespace tarnwick {

// The codec's internals, used to build the public interface.
using namespace detail;
namespace {

// The least room any reader needs, and the spill buffer that gives it.
constexpr std::size_t reader_room = SectionReader::room_min;
static_assert(reader_room == Decoder::line_bytes_max && reader_room == data_line_bytes_max);

} // namespace

struct Decoder::State {
    explicit State(Source& source) : in(source) {}
    explicit State(std::string_view text) : in(std::span<const char>(text.data(), text.size())) {}

    Event scan();
    Event read_section(std::span<std::uint8_t> buffer);
    Event hand_out_spill(std::span<std::uint8_t> buffer);
    std::int64_t size() const;
    std::string_view size_line_number() const;
    void read_repair_lines();

    LineReader in;
    // The kernels, chosen here for every decoder and given to its readers.
    Scanner scanner{in, best_kernels()};
    // The current section's reader; none between sections.
    SectionReader* reader = nullptr;
    SectionKind kind = SectionKind::uuencode;
    BeginLine begin;
    std::int64_t last_size = 0;
    SizeNumber size_number; // the last section's, once it has ended
    SectionEnd last_end = SectionEnd::verified;
    std::size_t mismatches = 0;
    // The last section's runs of other text, once it has ended.
    std::array<OtherText, other_text_kept> other_text{};
    std::size_t other_text_kept_now = 0;
    std::int64_t other_text_runs = 0;

    std::array<std::uint8_t, reader_room> spill{};
    std::size_t spill_at = 0;
    std::size_t spill_end = 0;
    std::int64_t spill_offset = 0; // the section's offset of spill[0]
    std::string repair_lines;      // after the last section
};

Event Decoder::State::scan() {
    reader = scanner.next_section(begin);
    if (!reader) return Event{Event::Kind::finished};
    kind = begin.kind();
    last_size = 0;
    size_number.assign({});
    repair_lines.clear();
    mismatches = 0;
    other_text_kept_now = 0;
    other_text_runs = 0;
    return Event{Event::Kind::section};
}

Event Decoder::State::read_section(std::span<std::uint8_t> buffer) {
    const Event event = reader->next(buffer);
    if (event.kind == Event::Kind::mismatch) ++mismatches;
    if (event.kind == Event::Kind::section_end) {
        last_size = reader->size();
        size_number.assign(reader->size_number());
        last_end = event.end;
        const auto runs = reader->other_text();
        other_text_kept_now = std::min(runs.size(), other_text.size());
        std::copy_n(runs.begin(), other_text_kept_now, other_text.begin());
        other_text_runs = reader->other_text_runs();
        reader = nullptr;
        read_repair_lines();
    }
    return event;
}

// Takes the lines after a section that start with a kind letter, keeping
// those that pass their check; the first line that does not start with one
// (or is too long to be one) is given back to the scanner.
void Decoder::State::read_repair_lines() {
    repair_lines.clear();
    if (kind != SectionKind::uuencode || !in.at_line_start()) return;
    constexpr std::size_t piece_max = 2 * repair_line_stride;
    const std::uint64_t lines_max = static_cast<std::uint64_t>(last_size) / 45 + 64;
    std::uint64_t kept = 0;
    for (;;) {
        const std::span<const char> piece = in.piece(piece_max);
        if (piece.empty()) return;
        const std::string_view line(piece.data(), piece.size());
        const ParsedRepairLine parsed = parse_repair_line(line);
        const bool whole_line = line.back() == '\n' || in.state() != InputState::open;
        if (parsed.status == RepairLineStatus::not_repair_line || !whole_line) {
            in.give_back(piece);
            return;
        }
        if (parsed.status != RepairLineStatus::ok || kept == lines_max) continue;
        // The line as it read, without what followed it: a line that reads
        // is its kind letter and 60 characters, each of one value.
        repair_lines.append(line.substr(0, repair_line_chars)).push_back('\n');
        ++kept;
    }
}

Event Decoder::State::hand_out_spill(std::span<std::uint8_t> buffer) {
    const std::size_t n = std::min(buffer.size(), spill_end - spill_at);
    std::copy_n(spill.begin() + static_cast<std::ptrdiff_t>(spill_at), n, buffer.begin());
    Event event{Event::Kind::data, n};
    event.offset = spill_offset + static_cast<std::int64_t>(spill_at);
    spill_at += n;
    return event;
}

// The bytes of the section given to the caller so far.
std::int64_t Decoder::State::size() const {
    if (!reader) return last_size;
    return reader->size() - static_cast<std::int64_t>(spill_end - spill_at);
}

// The number on the current section's size line, once it has been read.
std::string_view Decoder::State::size_line_number() const {
    return reader ? reader->size_number() : size_number.view();
}

Decoder::Decoder(Source& source) : state_(std::make_unique<State>(source)) {}
Decoder::Decoder(std::string_view text) : state_(std::make_unique<State>(text)) {}
Decoder::~Decoder() = default;

Event Decoder::next(std::span<std::uint8_t> buffer) {
    State& s = *state_;
    if (buffer.empty()) return Event{Event::Kind::data};
    if (s.spill_at < s.spill_end) return s.hand_out_spill(buffer);
    if (!s.reader) return s.scan();
    if (buffer.size() >= reader_room) return s.read_section(buffer);
    const Event event = s.read_section(s.spill);
    if (event.kind != Event::Kind::data) return event;
    s.spill_at = 0;
    s.spill_end = event.bytes;
    s.spill_offset = event.offset;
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

std::size_t Decoder::section_mismatches() const {
    return state_->mismatches;
}

std::span<const OtherText> Decoder::section_other_text() const {
    const State& s = *state_;
    if (s.reader) return s.reader->other_text();
    return std::span(s.other_text).first(s.other_text_kept_now);
}

std::int64_t Decoder::section_other_text_runs() const {
    return state_->reader ? state_->reader->other_text_runs() : state_->other_text_runs;
}

bool Decoder::section_whole() const {
    return !state_->reader && is_whole(state_->last_end, state_->mismatches);
}

InputState Decoder::input_state() const {
    return state_->in.state();
}
std::string_view Decoder::section_repair_lines() const {
    return state_->repair_lines;
}

std::string_view to_string(SectionEnd end) {
    const auto row = static_cast<std::size_t>(end);
    return row < std::size(section_end_rows) ? section_end_rows[row].phrase : "unknown";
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
            sections.back().error_column = event.column;
            sections.back().other_text.assign(decoder.section_other_text().begin(),
                                              decoder.section_other_text().end());
            sections.back().other_text_runs = decoder.section_other_text_runs();
            break;
        case Event::Kind::finished:
            return sections;
        }
    }
}

} // namespace tarnwick
