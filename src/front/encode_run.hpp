#pragma once

#include "destination.hpp"
#include "messages.hpp"
#include "parallel_encode.hpp"
#include "writer.hpp"

#include <tarnwick/encoder.hpp>

#include <cstdint>
#include <string>

namespace tarnwick {

// The threads that encode a regular file without THREADS: the cores the
// program may run on, at most four.
unsigned default_threads();

// The same with repair lines: every core the program may run on, as their
// parity takes several times the work of the text and every thread makes
// its own pieces of it.
unsigned repair_default_threads();

// Encodes the opened input through `encoder` into one section, written to
// the destination (a new file, a device or FIFO, or standard output).
// `source` names the input in a read error. A regular file into a regular
// file is encoded on `threads` threads; the text is byte for byte what one
// thread writes.
Status encode_file(int input, const std::string& source, Encoder& encoder,
                   const Destination& destination, unsigned threads);

// The encoding of a regular file read at offsets, after its header in
// `out`, which writes to `out_fd`. When that is a regular file that text
// may be written into at any offset (open_end_offset), the whole lines up
// to `size_seen`, the size when the run starts, on `threads` threads; then
// the rest to the end as one thread reads it, so that a file that grows
// meanwhile is read to its end and one that shrinks ends where a read
// finds its end. `end`, when given, gets the offset where reading stopped.
Status encode_positional(PositionalInput& input, std::int64_t start, std::int64_t size_seen,
                         const std::string& source, Encoder& encoder, unsigned threads, Writer& out,
                         int out_fd, const std::string& out_name, std::int64_t* end);

} // namespace tarnwick
