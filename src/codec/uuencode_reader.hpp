// The reader of one uuencode section, tarnwick's own or classic: from the
// line after the begin line to the end line and the size line.
#pragma once

#include "data_line_decode.hpp"
#include "kernels/kernels.hpp"
#include "line_reader.hpp"
#include "section_lines.hpp"
#include "section_reader.hpp"

#include <tarnwick/section.hpp>

#include <cstdint>
#include <span>
#include <string_view>

namespace tarnwick::detail {

class UuencodeReader final : public SectionReader {
  public:
    static_assert(room_min >= data_line_bytes_max);

    // `data_ended` when the scanner has read the end line already, for a
    // section without data lines.
    UuencodeReader(LineReader& in, const Kernels& kernels, bool data_ended = false)
        : in_(&in), kernels_(&kernels), end_line_read_(data_ended) {}

    Event next(std::span<std::uint8_t> buffer) override;
    std::int64_t size() const override { return size_; }
    std::string_view size_number() const override { return size_number_.view(); }

  private:
    std::size_t standard_lines(std::span<std::uint8_t> buffer);
    Event end_of_data();
    static Event data(std::int64_t offset, std::size_t bytes);

    LineReader* in_;
    const Kernels* kernels_;
    std::int64_t size_ = 0;
    SizeNumber size_number_;
    std::int64_t line_number_ = 1;
    bool checksum_seen_ = false;               // a data line so far had a checksum character
    std::int64_t pending_mismatch_ = 0;        // a line whose mismatch is yet to be told
    std::int64_t pending_mismatch_offset_ = 0; // the section's offset of its first byte
    bool end_line_read_;
};

} // namespace tarnwick::detail
