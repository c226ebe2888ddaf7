// Encoding: bytes in, one section of text out. No I/O, no exceptions.
//
// A section is exactly what `tarnwick FILE A` writes: an empty line, the
// begin line "begin <mode> <name>", one data line for each 45 bytes (the
// last one shorter), the zero-length line "``", "end" and "size <bytes>".
#pragma once

#include "tarnwick/export.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tarnwick {

// Encodes one section from bytes fed in blocks of any size; the text does
// not depend on how the bytes are split.
class TARNWICK_API Encoder {
  public:
    // The data line of a full 45 bytes, with its line feed.
    static constexpr std::size_t line_text = 63;
    // The most characters that finish() writes: a short line, the
    // zero-length line, "end" and the size line.
    static constexpr std::size_t finish_max = 2 * line_text + 4 + 26;

    // `name` goes onto the begin line as it is (the caller keeps line feeds
    // out of it); `mode` gives the permission bits, of which the low nine
    // are written in octal.
    Encoder(std::string_view name, unsigned mode);

    // The empty line and the begin line, to be written before any data.
    std::string_view header() const { return header_; }

    // The most characters that feed() writes for `bytes` bytes.
    static constexpr std::size_t max_text(std::size_t bytes) {
        return (bytes / 45 + 1) * line_text;
    }

    // Encodes every whole line that `bytes` completes into `out`, which has
    // room for max_text(bytes.size()) characters, and keeps the rest (fewer
    // than 45 bytes) for the next call. Returns the characters written.
    std::size_t feed(std::span<const std::uint8_t> bytes, char* out);

    // Writes the last short line, if any, the zero-length line, the end
    // line and the size line into `out` (finish_max characters of room).
    // Returns the characters written. Call it once, after the last feed().
    std::size_t finish(char* out);

    // The bytes fed so far.
    std::int64_t size() const { return size_; }

  private:
    std::string header_;
    // The line being filled, over the bytes of the line before it: a short
    // last line takes its filler bytes from there (zero bytes for a first line).
    std::uint8_t line_[48] = {};
    std::size_t pending_ = 0;
    std::int64_t size_ = 0;
};

// The whole section for `bytes` in one call.
TARNWICK_API std::string encode(std::string_view name, unsigned mode,
                                std::span<const std::uint8_t> bytes);

} // namespace tarnwick
