// The reader of one uuencode section, tarnwick's own or classic: from the
// line after the begin line to the end line and the size line.
#pragma once

#include "data_line_decode.hpp"
#include "kernels/kernels.hpp"
#include "line_reader.hpp"
#include "section_lines.hpp"

#include <tarnwick/section.hpp>

#include <cstdint>
#include <span>
#include <string_view>

namespace tarnwick::detail {

class UuencodeReader {
  public:
    // The least room next() needs: the most bytes of one data line.
    static constexpr std::size_t room_min = data_line_bytes_max;

    // `data_ended` when the scanner has read the end line already, for a
    // section without data lines.
    UuencodeReader(LineReader& in, const Kernels& kernels, bool data_ended = false)
        : in_(&in), kernels_(&kernels), end_line_read_(data_ended) {}

    // The next data, mismatch or section_end event; data go to the start
    // of `buffer`, which holds at least room_min bytes.
    Event next(std::span<std::uint8_t> buffer);
    std::int64_t size() const { return size_; }
    // The number on the section's size line as written; empty before it
    // and when there is none.
    std::string_view size_number() const { return size_number_.view(); }

  private:
    std::size_t standard_lines(std::span<std::uint8_t> buffer);
    Event end_of_data();

    LineReader* in_;
    const Kernels* kernels_;
    std::int64_t size_ = 0;
    SizeNumber size_number_;
    std::int64_t line_number_ = 1;
    bool checksum_seen_ = false;        // a data line so far had a checksum character
    std::int64_t pending_mismatch_ = 0; // a line whose mismatch is yet to be told
    bool end_line_read_;
};

} // namespace tarnwick::detail
