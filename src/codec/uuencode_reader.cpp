#include "uuencode_reader.hpp"

#include "begin_line.hpp"
#include "data_line_decode.hpp"
#include "format.hpp"
#include "section_lines.hpp"

#include <algorithm>
#include <utility>

namespace tarnwick::detail {
namespace {

// The most standard lines one kernel call decodes, so that events come often.
constexpr std::size_t kernel_lines_max = 4096;

} // namespace

Event UuencodeReader::next(std::span<std::uint8_t> buffer) {
    if (pending_mismatch_ > 0) {
        Event event{Event::Kind::mismatch};
        event.line = std::exchange(pending_mismatch_, 0);
        event.offset = pending_mismatch_offset_;
        return event;
    }
    // Whole runs of standard lines go to the kernel (which takes no quoted
    // line), but in a run of other text, where the line that takes the
    // data up again must be judged.
    if (run_first_ == 0) {
        const std::int64_t offset = size_;
        if (const std::size_t bytes = standard_lines(buffer); bytes > 0) {
            full_so_far_ = true;
            return data(offset, bytes);
        }
    }
    for (;;) {
        const bool line_start = in_->at_line_start();
        const auto piece = in_->piece(data_piece_max);
        if (run_first_ == 0)
            if (const auto line = decode_classic_full_line(piece, buffer.data()))
                return classic_full_line(*line);
        if (piece.empty()) {
            end_run();
            return input_gone(*in_, SectionEnd::input_ended);
        }
        // A begin line of any kind ends the section as broken and goes back
        // to the scanner.
        if (line_start && starts_begin_line(piece)) {
            in_->give_back(piece);
            end_run();
            return section_end(SectionEnd::no_end_line);
        }
        if (const auto event = take_line(piece, line_start, buffer)) return *event;
        if (run_chars_ > other_text_max) {
            end_run();
            return section_end(SectionEnd::no_end_line);
        }
    }
}

// One line by the reading rules and the rules of other text; nothing when
// it is other text, which is noted.
std::optional<Event> UuencodeReader::take_line(std::span<const char> piece, bool line_start,
                                               std::span<std::uint8_t> buffer) {
    const std::int64_t number = line_number_++;
    // A bare end line where a data line is expected ends the data (no data
    // line starts with a lower-case letter).
    if (line_start && is_bare_end_line(piece)) {
        end_run();
        return read_size_line(*in_, size_, size_number_);
    }
    const UuLineJudgement judged = judge_uu_line(piece, checksum_seen_);
    switch (judged.kind) {
    case UuLine::blank:
        return blank_line(number, piece.size());
    case UuLine::zero_length:
        end_run();
        return end_of_data();
    case UuLine::other_text:
        return note_other_text(number, piece.size());
    case UuLine::data:
    case UuLine::short_data:
        break;
    }
    if (run_first_ != 0) {
        if (!judged.exact) return note_other_text(number, piece.size());
        if (!full_so_far_) {
            // The data before the other text ended in a shorter line: no
            // part ends so, and what follows is no part of them.
            in_->give_back(piece);
            --line_number_;
            end_run();
            return section_end(SectionEnd::no_end_line);
        }
        end_run();
    }
    return data_line(judged.doubled_dot ? piece.subspan(1) : piece, judged.kind, number, buffer);
}

// A blank line is the zero-length line when an end line follows it, and
// other text otherwise.
std::optional<Event> UuencodeReader::blank_line(std::int64_t number, std::size_t chars) {
    if (in_->at_line_start()) {
        const auto next = in_->piece(scan_piece_max);
        if (!next.empty() && is_end_line(next)) {
            end_run();
            return read_size_line(*in_, size_, size_number_);
        }
        if (!next.empty()) in_->give_back(next);
    }
    return note_other_text(number, chars);
}

std::optional<Event> UuencodeReader::data_line(std::span<const char> text, UuLine kind,
                                               std::int64_t number,
                                               std::span<std::uint8_t> buffer) {
    const std::size_t chars = text.size();
    const DataLine line = decode_data_line(text, buffer.data());
    // Decoded first: looking at the next line may move the text.
    if (kind == UuLine::short_data && !data_go_on()) {
        // Cut short rather than stripped: the part did not end in full lines.
        full_so_far_ = false;
        return note_other_text(number, chars);
    }
    const std::int64_t offset = size_;
    size_ += line.count;
    // A line that may have lost its trailing spaces may as well have been
    // cut short: no part ends with it.
    full_so_far_ = line.count == bytes_per_line && kind == UuLine::data;
    checksum_seen_ = checksum_seen_ || line.has_checksum;
    if (checksum_seen_ && line.sum != line.check) {
        pending_mismatch_ = number;
        pending_mismatch_offset_ = offset;
    }
    return data(offset, line.count);
}

// A classic full line in the data, decoded on its own path: the most
// common line of classic text, and one that can only be a data line.
Event UuencodeReader::classic_full_line(const DataLine& line) {
    const std::int64_t offset = size_;
    size_ += line.count;
    full_so_far_ = true;
    if (checksum_seen_ && line.sum != 0) {
        pending_mismatch_ = line_number_;
        pending_mismatch_offset_ = offset;
    }
    ++line_number_;
    return data(offset, line.count);
}

// After a line shorter than its count asks, which is data only where it
// lost its trailing spaces on the way: whether the data go on after it,
// with a line that can be data, the data's end, or the input's end (a
// stop is no end: the line is dropped with the lines cut off).
bool UuencodeReader::data_go_on() {
    const bool line_start = in_->at_line_start();
    const auto next = in_->piece(data_piece_max);
    if (next.empty()) return in_->state() == InputState::ended;
    in_->give_back(next);
    if (line_start && starts_begin_line(next)) return false;
    if (line_start && is_bare_end_line(next)) return true;
    return judge_uu_line(next, checksum_seen_).kind != UuLine::other_text;
}

std::nullopt_t UuencodeReader::note_other_text(std::int64_t number, std::size_t chars) {
    if (run_first_ == 0) {
        run_first_ = number;
        run_chars_ = 0;
    }
    run_last_ = number;
    run_chars_ += chars;
    return std::nullopt;
}

void UuencodeReader::end_run() {
    if (run_first_ == 0) return;
    if (run_count_ < static_cast<std::int64_t>(runs_.size()))
        runs_[static_cast<std::size_t>(run_count_)] = {run_first_, run_last_};
    ++run_count_;
    run_first_ = 0;
}

Event UuencodeReader::data(std::int64_t offset, std::size_t bytes) {
    Event event{Event::Kind::data, bytes};
    event.offset = offset;
    return event;
}

// Standard full lines, as many as are buffered and the buffer takes, in one
// kernel call; returns the bytes written. Standard classic lines only while
// no line had a checksum: after one, a line without it is a mismatch that
// the data-line decoder finds.
std::size_t UuencodeReader::standard_lines(std::span<std::uint8_t> buffer) {
    const auto ready = in_->buffered(0);
    if (ready.size() < classic_line_stride || buffer.size() < bytes_per_line) return 0;
    const std::size_t max_lines = std::min(kernel_lines_max, buffer.size() / bytes_per_line);
    std::size_t lines =
        kernels_->uu_decode_lines(ready.data(), ready.size(), max_lines, buffer.data());
    const bool classic = lines == 0 && !checksum_seen_;
    if (classic)
        lines =
            kernels_->classic_decode_lines(ready.data(), ready.size(), max_lines, buffer.data());
    in_->consume(lines * (classic ? classic_line_stride : full_line_stride));
    size_ += static_cast<std::int64_t>(lines * bytes_per_line);
    line_number_ += static_cast<std::int64_t>(lines);
    checksum_seen_ = checksum_seen_ || (lines > 0 && !classic);
    return lines * bytes_per_line;
}

// After the zero-length line: the end line, then the size line if one follows.
Event UuencodeReader::end_of_data() {
    const auto end = in_->piece(scan_piece_max);
    if (end.empty()) return input_gone(*in_, SectionEnd::no_end_line);
    if (!is_end_line(end)) {
        in_->give_back(end); // to the scanner, which may find a begin line there
        return section_end(SectionEnd::no_end_line);
    }
    return read_size_line(*in_, size_, size_number_);
}

} // namespace tarnwick::detail
