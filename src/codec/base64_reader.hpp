// The reader of one base64 section, as `uuencode -m` writes it: from the
// line after the begin line to the line "====" and the size line.
#pragma once

#include "base64_line.hpp"
#include "kernels/kernels.hpp"
#include "line_reader.hpp"
#include "section_lines.hpp"
#include "section_reader.hpp"

#include <tarnwick/section.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace tarnwick::detail {

class Base64Reader final : public SectionReader {
  public:
    Base64Reader(LineReader& in, const Kernels& kernels)
        : in_(&in), kernels_(&kernels), line_decoder_(kernels) {}

    // The next data or section_end event (base64 lines have no checksum).
    Event next(std::span<std::uint8_t> buffer) override;
    std::int64_t size() const override { return size_; }
    std::string_view size_number() const override { return size_number_.view(); }

  private:
    std::size_t standard_lines(std::span<std::uint8_t> buffer);
    Event data(std::size_t bytes);
    Event error(SectionEnd end, std::int64_t column = 0);
    Event line_error(const Base64Line& line);
    Event terminator_line(std::span<const char> first, bool line_end, std::uint8_t* out);
    void note_line_end(std::span<const char> part, const Base64Line& line);

    LineReader* in_;
    const Kernels* kernels_;
    Base64Decoder line_decoder_; // the groups across lines
    std::int64_t size_ = 0;
    SizeNumber size_number_;
    std::int64_t line_number_ = 1;
    std::optional<SectionEnd> pending_error_; // an error yet to be told, after its line's bytes
    std::int64_t pending_column_ = 0;         // its column
    bool part_starts_line_ = true;
    std::size_t standard_length_ = 0; // of the last whole line of groups, 0 if none
    bool standard_cr_ = false;        // that line ended in CR LF
};

} // namespace tarnwick::detail
