// Encoding the whole lines of a regular file on several threads: each
// reads its own slices at their offsets and encodes them, and the slices'
// text is written in their order, each once the one before it is written.
// So what is written is always the text of a prefix of the input, as one
// thread writes it, however a run stops.
#pragma once

#include "writer.hpp"

#include <tarnwick/encoder.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarnwick {

// Reading at an offset, as pread does: the count, 0 at the end, -1 on an error.
class PositionalInput {
  public:
    virtual ~PositionalInput() = default;
    virtual long read_at(std::int64_t offset, char* buf, std::size_t n) = 0;
};

// The input bytes of one slice: 4096 lines.
inline constexpr std::size_t slice_bytes = 4096 * 45;

// Where the threads stopped.
struct LinesEncoded {
    enum class Stop {
        done,        // every slice read whole and written
        short_read,  // a read came back short: the file ends there now
        failed,      // a read failed
        interrupted, // a break came before a slice was read
        not_written, // a write failed
    };
    Stop stop = Stop::done;
    // The bytes whose lines were written, a multiple of 45, and the last
    // of those lines.
    std::int64_t bytes = 0;
    std::array<std::uint8_t, 45> last_line{};
    // Bytes read after them, fewer than a line, where a slice read short.
    std::vector<std::uint8_t> rest;
};

// Encodes `bytes` bytes (a multiple of 45) of `input` from `start` on, in
// slices, on `threads` threads, into `out` after what it holds.
LinesEncoded encode_lines_in_parallel(PositionalInput& input, std::int64_t start,
                                      std::int64_t bytes, Format format, unsigned threads,
                                      Writer& out);

} // namespace tarnwick
