#include <tarnwick/decoder.hpp>

#include "decode.hpp"
#include "format.hpp"
#include "kernels.hpp"
#include "line_reader.hpp"
#include "section_lines.hpp"

#include <algorithm>
#include <utility>

namespace tarnwick {
namespace {

// The most standard lines one kernel call decodes, so that events come often.
constexpr std::size_t kernel_lines_max = 4096;
// The rest of a long begin line is read through in pieces of this size.
constexpr std::size_t begin_rest_piece = 64 * 1024;

static_assert(Decoder::min_buffer >= data_line_bytes_max);

} // namespace

struct Decoder::State {
    explicit State(Source& source) : in(source) {}

    Event scan();
    bool read_begin_line(std::span<const char> first_piece);
    Event data(std::span<std::uint8_t> buffer);
    Event end_of_data();
    Event section_end(SectionEnd end, std::int64_t expected = 0) {
        in_section = false;
        Event event{Event::Kind::section_end};
        event.end = end;
        event.expected_size = expected;
        return event;
    }
    // The end of the input within a section: an interruption or a read
    // error stopped it, or it ended.
    Event stopped_within(SectionEnd if_ended) {
        return section_end(in.state() == InputState::ended ? if_ended : SectionEnd::input_stopped);
    }

    LineReader in;
    const Kernel& kernel = best_kernel();
    bool in_section = false;
    BeginLine begin;
    std::int64_t size = 0;
    std::int64_t line_number = 1;
    bool checksum_seen = false;
    std::int64_t pending_mismatch = 0; // a line whose mismatch is yet to be told
};

Event Decoder::State::scan() {
    for (;;) {
        const auto piece = in.piece(scan_piece_max);
        if (piece.empty()) return Event{Event::Kind::finished};
        if (!is_begin_line(piece)) continue;
        begin = BeginLine();
        if (!read_begin_line(piece)) return Event{Event::Kind::finished};
        in_section = true;
        size = 0;
        line_number = 1;
        checksum_seen = false;
        return Event{Event::Kind::section};
    }
}

// Reads the begin line to its line feed, however long; false when a read
// error or an interruption stops it first.
bool Decoder::State::read_begin_line(std::span<const char> first_piece) {
    for (auto piece = first_piece;; piece = in.piece(begin_rest_piece)) {
        if (piece.empty()) return in.state() == InputState::ended;
        const bool whole = piece.back() == '\n';
        begin.feed(piece.first(piece.size() - (whole ? 1 : 0)));
        if (whole) return true;
    }
}

Event Decoder::State::data(std::span<std::uint8_t> buffer) {
    // Standard full lines, as many as are buffered, in one go.
    const auto ready = in.buffered(0);
    if (ready.size() >= full_line_stride && buffer.size() >= bytes_per_line) {
        const std::size_t max_lines = std::min(kernel_lines_max, buffer.size() / bytes_per_line);
        const std::size_t lines =
            kernel.decode_lines(ready.data(), ready.size(), max_lines, buffer.data());
        if (lines > 0) {
            in.consume(lines * full_line_stride);
            size += static_cast<std::int64_t>(lines * bytes_per_line);
            line_number += static_cast<std::int64_t>(lines);
            checksum_seen = true;
            return Event{Event::Kind::data, lines * bytes_per_line};
        }
    }

    // Any other line by the reference rules.
    const auto piece = in.piece(data_piece_max);
    if (piece.empty()) return stopped_within(SectionEnd::input_ended);
    const DataLine line = decode_data_line(piece, buffer.data());
    if (line.count == 0) return end_of_data();
    size += line.count;
    checksum_seen = checksum_seen || line.has_checksum;
    if (checksum_seen && line.sum != line.check) pending_mismatch = line_number;
    ++line_number;
    return Event{Event::Kind::data, line.count};
}

// After the zero-length line: the end line, then the size line if one follows.
Event Decoder::State::end_of_data() {
    const auto end = in.piece(scan_piece_max);
    if (end.empty()) return stopped_within(SectionEnd::no_end_line);
    if (!is_end_line(end)) return section_end(SectionEnd::no_end_line);
    // Only a size line is taken here; any other line goes back to the
    // scan, so that a section right after a classic one is found.
    const auto size_line = in.piece(scan_piece_max);
    if (!is_size_line(size_line)) {
        in.give_back(size_line);
        return section_end(SectionEnd::no_size_line);
    }
    const auto expected = size_line_value(size_line);
    if (!expected) return section_end(SectionEnd::no_size_line);
    if (*expected != size) return section_end(SectionEnd::wrong_size, *expected);
    return section_end(SectionEnd::verified);
}

Decoder::Decoder(Source& source) : state_(std::make_unique<State>(source)) {}
Decoder::~Decoder() = default;

Event Decoder::next(std::span<std::uint8_t> buffer) {
    State& s = *state_;
    if (s.pending_mismatch > 0) {
        Event event{Event::Kind::mismatch};
        event.line = std::exchange(s.pending_mismatch, 0);
        return event;
    }
    return s.in_section ? s.data(buffer) : s.scan();
}

const BeginLine& Decoder::begin_line() const {
    return state_->begin;
}

std::int64_t Decoder::section_size() const {
    return state_->size;
}

InputState Decoder::input_state() const {
    return state_->in.state();
}

namespace {

// Text in memory, handed out whole.
class TextSource : public Source {
  public:
    explicit TextSource(std::string_view text) : rest_(text) {}
    long read(char* buf, std::size_t n) override {
        const std::size_t len = std::min(n, rest_.size());
        std::copy_n(rest_.begin(), len, buf);
        rest_.remove_prefix(len);
        return static_cast<long>(len);
    }

  private:
    std::string_view rest_;
};

} // namespace

std::vector<DecodedSection> decode(std::string_view text) {
    TextSource source(text);
    Decoder decoder(source);
    std::vector<DecodedSection> sections;
    std::vector<std::uint8_t> buffer(256 * 1024);
    for (;;) {
        const Event event = decoder.next(buffer);
        switch (event.kind) {
        case Event::Kind::section:
            sections.emplace_back();
            sections.back().name = decoder.begin_line().name();
            sections.back().mode = decoder.begin_line().mode();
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
            break;
        case Event::Kind::finished:
            return sections;
        }
    }
}

} // namespace tarnwick
