// Encoding the whole lines of a regular file on several threads into a
// regular file. Every full line's text is as long, so the text of line n
// starts n lines' text after the first: each thread takes the next slice
// of lines from a counter, reads it in chunks at their offsets and writes
// each chunk's text at its own place with a positional write. No thread
// waits for another, and each holds one chunk and its text.
//
// A run that stops early (a read that fails or comes back short, a write
// that fails, a break) keeps what one thread reading and writing in order
// would have kept: the text up to the first place in the text where any
// thread stopped, every chunk before it done. Text that threads wrote past
// that place is the caller's to cut off.
#pragma once

#include <tarnwick/encoder.hpp>

#include <cstddef>
#include <cstdint>
#include <span>

namespace tarnwick {

// Reading at an offset, as pread does: the count, 0 at the end, -1 on an error.
class PositionalInput {
  public:
    virtual ~PositionalInput() = default;
    virtual long read_at(std::int64_t offset, char* buf, std::size_t n) = 0;
};

// The lines a thread takes at a time (2.8 MiB of input), read and written
// in chunks of chunk_lines (90 KiB of input, which stays in cache with its
// text while it is encoded).
inline constexpr std::int64_t slice_lines = 65536;
inline constexpr std::size_t chunk_lines = 2048;
static_assert(slice_lines % std::int64_t{chunk_lines} == 0);

// Where the threads stopped.
struct LinesEncoded {
    enum class Stop {
        done,        // every line read whole and its text written
        short_read,  // a read came back short: the file ends there now
        failed,      // a read failed
        interrupted, // a break came before a chunk was read
        not_written, // a write failed
    };
    Stop stop = Stop::done;
    // The whole lines whose text stands, from the first on, and the output
    // offset where what stands ends: after those lines, or where the failed
    // write stopped (not_written, perhaps part way into a line).
    std::int64_t lines = 0;
    std::int64_t text_end = 0;
    int error = 0; // not_written: the errno of the write
};

// Reads at `offset` into `buf` until it is full or the input stops, with
// `got` the bytes read: done, short_read or failed.
LinesEncoded::Stop read_full_at(PositionalInput& input, std::int64_t offset,
                                std::span<std::uint8_t> buf, std::size_t& got);

// Encodes `lines` whole lines of `input` from `start` on, on `threads`
// threads, the text of the first line written at `text_start` of `out_fd`
// (a regular file) and the rest after it.
LinesEncoded encode_lines_in_parallel(PositionalInput& input, std::int64_t start,
                                      std::int64_t lines, Format format, unsigned threads,
                                      int out_fd, std::int64_t text_start);

} // namespace tarnwick
