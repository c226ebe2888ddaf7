// The reader of one uuencode section, tarnwick's own or classic: from the
// line after the begin line to the end line and the size line.
//
// Lines that cannot be data lines (uu_line_judge.hpp) are other text
// inside the section: not decoded, but counted as lines and noted in runs.
// After a run of other text only a line that fits exactly takes the data
// up again, and only where the data so far end with a full line of 45
// bytes at its full length (or there are none yet): every part of a post but the last ends
// with full lines, and for classic text, which has no checksums, this is
// what guards a join. An exact line after other text that follows a
// shorter line ends the section as broken (no end line) and goes back to
// the scanner. An end line, a begin line or the input's end ends the
// section in a run of other text as in the data, and so does a run longer
// than other_text_max characters (as no end line), so that neither a
// reader nor the scanner looking ahead for one (scanner.hpp) ever holds
// more.
#pragma once

#include "data_line_decode.hpp"
#include "kernels/kernels.hpp"
#include "line_reader.hpp"
#include "section_lines.hpp"
#include "section_reader.hpp"
#include "uu_line_judge.hpp"

#include <tarnwick/section.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace tarnwick::detail {

// The longest run of other text inside a section, in characters.
inline constexpr std::size_t other_text_max = 64 * 1024;

class UuencodeReader final : public SectionReader {
  public:
    static_assert(room_min >= data_line_bytes_max);

    UuencodeReader(LineReader& in, const Kernels& kernels) : in_(&in), kernels_(&kernels) {}

    Event next(std::span<std::uint8_t> buffer) override;
    std::int64_t size() const override { return size_; }
    std::string_view size_number() const override { return size_number_.view(); }
    std::span<const OtherText> other_text() const override {
        return std::span(runs_).first(static_cast<std::size_t>(
            std::min<std::int64_t>(run_count_, static_cast<std::int64_t>(runs_.size()))));
    }
    std::int64_t other_text_runs() const override { return run_count_; }

  private:
    std::size_t standard_lines(std::span<std::uint8_t> buffer);
    std::optional<Event> take_line(std::span<const char> piece, bool line_start,
                                   std::span<std::uint8_t> buffer);
    std::optional<Event> blank_line(std::int64_t number, std::size_t chars);
    std::optional<Event> data_line(std::span<const char> text, UuLine kind, std::int64_t number,
                                   std::span<std::uint8_t> buffer);
    Event classic_full_line(const DataLine& line);
    bool data_go_on();
    std::nullopt_t note_other_text(std::int64_t number, std::size_t chars);
    void end_run();
    Event end_of_data();
    static Event data(std::int64_t offset, std::size_t bytes);

    LineReader* in_;
    const Kernels* kernels_;
    std::int64_t size_ = 0;
    SizeNumber size_number_;
    std::int64_t line_number_ = 1;             // of the next line read
    bool checksum_seen_ = false;               // a data line so far had a checksum character
    std::int64_t pending_mismatch_ = 0;        // a line whose mismatch is yet to be told
    std::int64_t pending_mismatch_offset_ = 0; // the section's offset of its first byte
    bool full_so_far_ = true;                  // the data so far end with a full line, or are none
    // The run of other text being read: its first line (0 outside one),
    // its last line and its characters.
    std::int64_t run_first_ = 0;
    std::int64_t run_last_ = 0;
    std::size_t run_chars_ = 0;
    std::array<OtherText, other_text_kept> runs_{};
    std::int64_t run_count_ = 0;
};

} // namespace tarnwick::detail
