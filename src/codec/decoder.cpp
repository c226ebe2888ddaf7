#include <tarnwick/decoder.hpp>

#include "base64_line.hpp"
#include "decode.hpp"
#include "format.hpp"
#include "kernels/kernels.hpp"
#include "line_reader.hpp"
#include "section_lines.hpp"

#include <algorithm>
#include <optional>
#include <utility>

namespace tarnwick {
namespace {

// The most standard lines one kernel call decodes, so that events come often.
constexpr std::size_t kernel_lines_max = 4096;
// The rest of a long begin line is read through in pieces of this size,
// and a long base64 line in parts of at most this size.
constexpr std::size_t begin_rest_piece = 64 * 1024;
constexpr std::size_t base64_part_max = 64 * 1024 + 1;

static_assert(Decoder::min_buffer >= data_line_bytes_max);

} // namespace

struct Decoder::State {
    explicit State(Source& source) : in(source) {}
    explicit State(std::string_view text) : in(std::span<const char>(text.data(), text.size())) {}

    Event scan();
    bool read_begin_line(std::span<const char> first_piece);
    Event data(std::span<std::uint8_t> buffer);
    Event end_of_data();
    Event size_line();
    Event base64_data(std::span<std::uint8_t> buffer);
    std::size_t base64_standard_lines(std::span<std::uint8_t> buffer);
    std::optional<Base64Line> base64_part(std::span<const char> part, bool line_end,
                                          std::uint8_t* out);
    Event base64_error(SectionEnd end) {
        Event event = section_end(end);
        event.line = line_number;
        return event;
    }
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
    const Kernels& kernels = best_kernels();
    bool in_section = false;
    SectionKind kind = SectionKind::uuencode;
    BeginLine begin;
    std::int64_t size = 0;
    std::int64_t line_number = 1;
    bool checksum_seen = false;
    std::int64_t pending_mismatch = 0;       // a line whose mismatch is yet to be told
    std::optional<SectionEnd> pending_error; // an error yet to be told, after its line's bytes

    // Base64 sections: the groups across lines, and the state of a line
    // that is read in parts.
    Base64Decoder base64{kernels};
    bool part_starts_line = true;
    bool terminator_pending = false; // the line so far is "====" and white space
    bool blank_pending = false;      // the last part ended in spaces, tabs or CRs
    unsigned blank_crs = 0;          // the CRs among them
    std::size_t standard_length = 0; // of the last whole line of groups, 0 if none
    bool standard_cr = false;        // that line ended in CR LF
};

Event Decoder::State::scan() {
    for (;;) {
        const auto piece = in.piece(scan_piece_max);
        if (piece.empty()) return Event{Event::Kind::finished};
        if (is_base64_begin_line(piece)) {
            kind = SectionKind::base64;
        } else if (is_begin_line(piece)) {
            kind = SectionKind::uuencode;
        } else {
            continue;
        }
        begin = BeginLine(kind);
        if (!read_begin_line(piece)) return Event{Event::Kind::finished};
        in_section = true;
        size = 0;
        line_number = 1;
        checksum_seen = false;
        base64 = Base64Decoder(kernels);
        part_starts_line = true;
        terminator_pending = false;
        blank_pending = false;
        blank_crs = 0;
        standard_length = 0;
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
    if (kind == SectionKind::base64) return base64_data(buffer);
    // Standard full lines, as many as are buffered, in one go.
    const auto ready = in.buffered(0);
    if (ready.size() >= full_line_stride && buffer.size() >= bytes_per_line) {
        const std::size_t max_lines = std::min(kernel_lines_max, buffer.size() / bytes_per_line);
        const std::size_t lines =
            kernels.uu_decode_lines(ready.data(), ready.size(), max_lines, buffer.data());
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
    return size_line();
}

// Only a size line is taken after the data; any other line goes back to the
// scan, so that a section right after a classic one is found.
Event Decoder::State::size_line() {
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

constexpr bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

// Base64 data: whole lines of groups like the line before through the
// kernel, anything else through the line decoder, up to the line "====".
Event Decoder::State::base64_data(std::span<std::uint8_t> buffer) {
    for (;;) {
        if (const std::size_t bytes = base64_standard_lines(buffer); bytes > 0) {
            size += static_cast<std::int64_t>(bytes);
            return Event{Event::Kind::data, bytes};
        }
        // A part of at most as many characters as the buffer takes bytes,
        // and as the line reader holds.
        const std::size_t max = std::min((buffer.size() - 3) / 3 * 4 + 1, base64_part_max);
        const auto piece = in.piece(max);
        if (piece.empty()) return stopped_within(SectionEnd::input_ended);
        const bool has_lf = piece.back() == '\n';
        const bool line_end = has_lf || piece.size() < max;
        const auto part = piece.first(piece.size() - (has_lf ? 1 : 0));
        // The terminator, its trailing white space perhaps longer than a part.
        if ((part_starts_line && is_base64_terminator(part)) || terminator_pending) {
            if (terminator_pending && !base64_part(part, line_end, buffer.data()))
                return base64_error(SectionEnd::bad_character);
            if (!terminator_pending) {
                blank_pending = true;
                blank_crs = static_cast<unsigned>(std::count(part.begin(), part.end(), '\r'));
            }
            terminator_pending = !line_end;
            part_starts_line = line_end;
            if (terminator_pending) continue;
            blank_pending = false;
            if (base64.finish() != Base64Error::none)
                return base64_error(SectionEnd::partial_group);
            return size_line();
        }
        const auto line = base64_part(part, line_end, buffer.data());
        if (!line) return base64_error(SectionEnd::bad_character);
        if (line->error != Base64Error::none) {
            const SectionEnd end = line->error == Base64Error::bad_character
                                       ? SectionEnd::bad_character
                                       : SectionEnd::padding_before_end;
            if (line->count == 0) return base64_error(end);
            // The bytes of the groups before the error come first.
            pending_error = end;
            size += static_cast<std::int64_t>(line->count);
            return Event{Event::Kind::data, line->count};
        }
        if (line_end) {
            ++line_number;
            const bool cr = !part.empty() && part.back() == '\r';
            const std::size_t length = part.size() - (cr ? 1 : 0);
            const bool standard = part_starts_line && length > 0 && length % 4 == 0 &&
                                  line->count == length / 4 * 3 && base64.idle();
            standard_length = standard ? length : 0;
            standard_cr = cr;
        }
        part_starts_line = line_end;
        if (line->count > 0) {
            size += static_cast<std::int64_t>(line->count);
            return Event{Event::Kind::data, line->count};
        }
    }
}

// Lines of the same length as the last one, of whole groups only, decoded by
// the kernel as they stand in the input; returns the bytes written.
std::size_t Decoder::State::base64_standard_lines(std::span<std::uint8_t> buffer) {
    if (standard_length == 0 || !base64.idle()) return 0;
    const std::size_t stride = standard_length + (standard_cr ? 2 : 1);
    const std::size_t groups = standard_length / 4;
    const auto ready = in.buffered(stride);
    std::size_t at = 0;
    std::size_t written = 0;
    while (ready.size() - at >= stride && buffer.size() - written >= 3 * groups) {
        const char* line = ready.data() + at;
        if (line[stride - 1] != '\n' || (standard_cr && line[stride - 2] != '\r')) break;
        if (kernels.base64_decode_groups(line, standard_length, buffer.data() + written) != groups)
            break;
        at += stride;
        written += 3 * groups;
    }
    in.consume(at);
    line_number += static_cast<std::int64_t>(at / stride);
    return written;
}

// One part of a line to the line decoder. A part that does not end its line
// keeps back its trailing spaces, tabs and CRs: white space if nothing but
// more of it (with one CR at most) follows to the line's end, an error
// before more data. Two CRs kept back are an error after the part's bytes;
// nothing for an error in a later part of the blanks.
std::optional<Base64Line> Decoder::State::base64_part(std::span<const char> part, bool line_end,
                                                      std::uint8_t* out) {
    std::size_t body = part.size();
    if (!line_end) {
        while (body > 0 && is_blank(part[body - 1]))
            --body;
    }
    const auto head = part.first(body);
    const auto kept = part.subspan(body);
    const auto crs = [](std::span<const char> s) {
        return static_cast<unsigned>(std::count(s.begin(), s.end(), '\r'));
    };
    Base64Line line;
    if (blank_pending) {
        blank_crs += crs(part);
        if (!std::all_of(head.begin(), head.end(), is_blank) || blank_crs > 1) return std::nullopt;
    } else {
        line = base64.decode_line(head, out);
        blank_pending = !kept.empty();
        blank_crs = crs(kept);
        if (blank_crs > 1 && line.error == Base64Error::none)
            line.error = Base64Error::bad_character;
    }
    if (line_end) {
        blank_pending = false;
        blank_crs = 0;
    }
    return line;
}

Decoder::Decoder(Source& source) : state_(std::make_unique<State>(source)) {}
Decoder::Decoder(std::string_view text) : state_(std::make_unique<State>(text)) {}
Decoder::~Decoder() = default;

Event Decoder::next(std::span<std::uint8_t> buffer) {
    State& s = *state_;
    if (s.pending_mismatch > 0) {
        Event event{Event::Kind::mismatch};
        event.line = std::exchange(s.pending_mismatch, 0);
        return event;
    }
    if (s.pending_error) return s.base64_error(*std::exchange(s.pending_error, std::nullopt));
    return s.in_section ? s.data(buffer) : s.scan();
}

const BeginLine& Decoder::begin_line() const {
    return state_->begin;
}

SectionKind Decoder::section_kind() const {
    return state_->kind;
}

std::int64_t Decoder::section_size() const {
    return state_->size;
}

InputState Decoder::input_state() const {
    return state_->in.state();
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
            sections.back().error_line = event.line;
            break;
        case Event::Kind::finished:
            return sections;
        }
    }
}

} // namespace tarnwick
