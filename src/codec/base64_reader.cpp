#include "base64_reader.hpp"

#include "begin_line.hpp"
#include "section_lines.hpp"

#include <algorithm>
#include <utility>

namespace tarnwick::detail {
namespace {

// A long line is read in parts of at most this size.
constexpr std::size_t part_max = 64 * 1024 + 1;

} // namespace

// Whole lines of groups like the line before through the kernel, anything
// else through the line decoder, up to the line "====".
Event Base64Reader::next(std::span<std::uint8_t> buffer) {
    if (pending_error_) return error(*std::exchange(pending_error_, std::nullopt), pending_column_);
    for (;;) {
        if (const std::size_t bytes = standard_lines(buffer); bytes > 0) return data(bytes);
        // A part of at most as many characters as the buffer takes bytes,
        // and as the line reader holds.
        const std::size_t max = std::min((buffer.size() - 3) / 3 * 4 + 1, part_max);
        const auto piece = in_->piece(max);
        if (piece.empty()) return input_gone(*in_, SectionEnd::input_ended);
        if (part_starts_line_ && begin_word(piece)) {
            in_->give_back(piece); // a begin line: the next section
            return section_end(SectionEnd::no_end_line);
        }
        const bool has_lf = piece.back() == '\n';
        const bool line_end = has_lf || piece.size() < max;
        const auto part = piece.first(piece.size() - (has_lf ? 1 : 0));
        if (in_terminator_ || (part_starts_line_ && is_base64_terminator(part))) {
            if (const auto end = terminator_part(part, line_end, buffer.data())) return *end;
            continue;
        }
        const Base64Line line = line_decoder_.decode_part(part, line_end, buffer.data());
        if (line.error != Base64Error::none) {
            const SectionEnd end = line.error == Base64Error::bad_character
                                       ? SectionEnd::bad_character
                                       : SectionEnd::padding_before_end;
            const auto column = static_cast<std::int64_t>(line.column) + 1;
            if (line.count == 0) return error(end, column);
            // The bytes of the groups before the error come first.
            in_->skip_rest_of_line();
            pending_error_ = end;
            pending_column_ = column;
            return data(line.count);
        }
        if (line_end) note_line_end(part, line);
        part_starts_line_ = line_end;
        if (line.count > 0) return data(line.count);
    }
}

Event Base64Reader::data(std::size_t bytes) {
    Event event{Event::Kind::data, bytes};
    event.offset = size_;
    size_ += static_cast<std::int64_t>(bytes);
    return event;
}

// Ends the section at an error, of the character at `column` (from 1) or
// of none (0); the scanner goes on after the line.
Event Base64Reader::error(SectionEnd end, std::int64_t column) {
    in_->skip_rest_of_line();
    Event event = section_end(end);
    event.line = line_number_;
    event.column = column;
    return event;
}

// A part of the terminator line, "====" and its trailer, perhaps longer
// than a part; at the line's end the section's data are over. Nothing
// while the line goes on.
std::optional<Event> Base64Reader::terminator_part(std::span<const char> part, bool line_end,
                                                   std::uint8_t* out) {
    const auto trailer = in_terminator_ ? part : part.subspan(4);
    in_terminator_ = !line_end;
    part_starts_line_ = line_end;
    // A line that starts as the terminator but is none is, read whole, a
    // data line in error from its first '=' on.
    if (line_decoder_.decode_part(trailer, line_end, out).error != Base64Error::none)
        return error(SectionEnd::bad_character, 1);
    if (!line_end) return std::nullopt;
    if (line_decoder_.finish() != Base64Error::none) return error(SectionEnd::partial_group);
    return read_size_line(*in_, size_, size_number_);
}

// A line has ended: the lines after it go to the kernel as they stand when
// it was a line of whole groups only, read in one part.
void Base64Reader::note_line_end(std::span<const char> part, const Base64Line& line) {
    ++line_number_;
    const bool cr = !part.empty() && part.back() == '\r';
    const std::size_t length = part.size() - (cr ? 1 : 0);
    const bool standard = part_starts_line_ && length > 0 && length % 4 == 0 &&
                          line.count == length / 4 * 3 && line_decoder_.idle();
    standard_length_ = standard ? length : 0;
    standard_cr_ = cr;
}

// Lines of the same length and end as the last one, of whole groups only,
// decoded in one kernel call as they stand in the input; returns the bytes
// written.
std::size_t Base64Reader::standard_lines(std::span<std::uint8_t> buffer) {
    if (standard_length_ == 0 || !line_decoder_.idle()) return 0;
    const std::size_t stride = standard_length_ + (standard_cr_ ? 2 : 1);
    const std::size_t line_bytes = standard_length_ / 4 * 3;
    const auto ready = in_->buffered(stride);
    const std::size_t lines =
        kernels_->base64_decode_lines(ready.data(), ready.size(), standard_length_, standard_cr_,
                                      buffer.size() / line_bytes, buffer.data());
    in_->consume(lines * stride);
    line_number_ += static_cast<std::int64_t>(lines);
    return lines * line_bytes;
}

} // namespace tarnwick::detail
