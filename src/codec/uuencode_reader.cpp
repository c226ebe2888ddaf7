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
    if (std::exchange(end_line_read_, false)) return read_size_line(*in_, size_, size_number_);
    const std::int64_t offset = size_;
    if (const std::size_t bytes = standard_lines(buffer); bytes > 0) return data(offset, bytes);

    // Any other line by the reference rules, but for the two lines that
    // start with a lower-case letter, as no data line does: a bare end
    // line ends the data, a begin line ends the section as broken and goes
    // back to the scanner.
    const bool line_start = in_->at_line_start();
    const auto piece = in_->piece(data_piece_max);
    if (piece.empty()) return input_gone(*in_, SectionEnd::input_ended);
    if (line_start && is_bare_end_line(piece)) return read_size_line(*in_, size_, size_number_);
    if (line_start && begin_word(piece)) {
        in_->give_back(piece);
        return section_end(SectionEnd::no_end_line);
    }
    const DataLine line = decode_data_line(piece, buffer.data());
    if (line.count == 0) return end_of_data();
    size_ += line.count;
    checksum_seen_ = checksum_seen_ || line.has_checksum;
    if (checksum_seen_ && line.sum != line.check) {
        pending_mismatch_ = line_number_;
        pending_mismatch_offset_ = offset;
    }
    ++line_number_;
    return data(offset, line.count);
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
