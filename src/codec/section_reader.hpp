// What every reader of one section's lines offers the decoder: made by the
// scanner at the section's start (scanner.hpp), asked for events until its
// section_end, then dropped.
#pragma once

#include <tarnwick/section.hpp>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace tarnwick::detail {

class SectionReader {
  public:
    // The least room next() needs: the most bytes of one data line of any
    // kind of section.
    static constexpr std::size_t room_min = 63;

    virtual ~SectionReader() = default;

    // The next data, mismatch or section_end event; data go to the start
    // of `buffer`, which holds at least room_min bytes.
    virtual Event next(std::span<std::uint8_t> buffer) = 0;
    // The bytes decoded in the section so far.
    virtual std::int64_t size() const = 0;
    // The number on the section's size line as written; empty before it
    // and when there is none.
    virtual std::string_view size_number() const = 0;
    // The runs of other text read inside the section so far: the first
    // other_text_kept of them, and how many there were.
    virtual std::span<const OtherText> other_text() const { return {}; }
    virtual std::int64_t other_text_runs() const { return 0; }

  protected:
    SectionReader() = default;
    SectionReader(const SectionReader&) = default;
    SectionReader& operator=(const SectionReader&) = default;
};

} // namespace tarnwick::detail
