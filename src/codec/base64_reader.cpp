#include "base64_reader.hpp"

#include "begin_line.hpp"
#include "section_lines.hpp"

#include <algorithm>
#include <string_view>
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
        if (part_starts_line_ && is_base64_terminator(part))
            return terminator_line(part, line_end, buffer.data());
        const Base64Line line = line_decoder_.decode_part(part, line_end, buffer.data());
        if (line.error != Base64Error::none) return line_error(line);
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

// Ends the section at the error in a data line, after the bytes of the
// groups before it.
Event Base64Reader::line_error(const Base64Line& line) {
    const SectionEnd end = line.error == Base64Error::bad_character
                               ? SectionEnd::bad_character
                               : SectionEnd::padding_before_end;
    const auto column = static_cast<std::int64_t>(line.column) + 1;
    if (line.count == 0) return error(end, column);
    in_->skip_rest_of_line();
    pending_error_ = end;
    pending_column_ = column;
    return data(line.count);
}

// A line whose first part is "====" and trailer characters. Whether it is
// the terminator is judged over the whole line, read on in parts that keep
// nothing but the verdict, so that neither its length nor how it is cut
// changes it. The terminator ends the section's data; any other such line
// is a data line in error within its "====", which alone then decides
// the bytes and the error, as for the line read whole.
Event Base64Reader::terminator_line(std::span<const char> first, bool line_end, std::uint8_t* out) {
    unsigned crs = 0;
    bool trailer_only = continues_trailer(first.subspan(4), crs);
    while (!line_end && trailer_only) {
        const auto piece = in_->piece(part_max);
        if (piece.empty()) {
            if (in_->state() != InputState::ended) return input_gone(*in_, SectionEnd::input_ended);
            break;
        }
        line_end = piece.back() == '\n' || piece.size() < part_max;
        const auto rest = piece.first(piece.size() - (piece.back() == '\n' ? 1 : 0));
        trailer_only = continues_trailer(rest, crs);
    }
    part_starts_line_ = true;
    // The first part may have moved in the reader's buffer since: its
    // "====" is taken from here.
    static constexpr std::string_view equals = "====";
    if (!trailer_only) return line_error(line_decoder_.decode_line(equals, out));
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
