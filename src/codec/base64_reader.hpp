// The reader of one base64 section, as `uuencode -m` writes it: from the
// line after the begin line to the line "====" and the size line.
#pragma once

#include "base64_line.hpp"
#include "kernels/kernels.hpp"
#include "line_reader.hpp"
#include "section_lines.hpp"

#include <tarnwick/section.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace tarnwick::detail {

class Base64Reader {
  public:
    // The least room next() needs.
    static constexpr std::size_t room_min = 63;

    Base64Reader(LineReader& in, const Kernels& kernels)
        : in_(&in), kernels_(&kernels), line_decoder_(kernels) {}

    // The next data or section_end event; data go to the start of
    // `buffer`, which holds at least room_min bytes.
    Event next(std::span<std::uint8_t> buffer);
    std::int64_t size() const { return size_; }
    // The number on the section's size line as written; empty before it
    // and when there is none.
    std::string_view size_number() const { return size_number_.view(); }

  private:
    std::size_t standard_lines(std::span<std::uint8_t> buffer);
    Event data(std::size_t bytes);
    Event error(SectionEnd end);
    std::optional<Event> terminator_part(std::span<const char> part, bool line_end,
                                         std::uint8_t* out);
    void note_line_end(std::span<const char> part, const Base64Line& line);

    LineReader* in_;
    const Kernels* kernels_;
    Base64Decoder line_decoder_; // the groups across lines
    std::int64_t size_ = 0;
    SizeNumber size_number_;
    std::int64_t line_number_ = 1;
    std::optional<SectionEnd> pending_error_; // an error yet to be told, after its line's bytes
    bool part_starts_line_ = true;
    bool in_terminator_ = false;      // the line so far is "====" and trailer characters
    std::size_t standard_length_ = 0; // of the last whole line of groups, 0 if none
    bool standard_cr_ = false;        // that line ended in CR LF
};

} // namespace tarnwick::detail
