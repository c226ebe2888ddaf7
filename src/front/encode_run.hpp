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

// Where the command keeps the repair data: the encoder appends to it (the
// RepairStore), the pieces made on threads put theirs at their places (the
// RepairPlaces, from several threads at once); failed() after any failure
// of either.
class RepairScratch : public RepairStore, public RepairPlaces {
  public:
    virtual bool failed() const = 0;
};

// encode_positional() for an encoder with repair lines, which keeps their
// data in `scratch`: on `threads` threads the data is made from the file
// read at offsets, in pieces, and the lines' text too. The output is byte
// for byte what one thread writes, when the file grows or shrinks while it
// is read too, since the pieces are made again for the size the text ends
// at; a read of them that fails ends the run as a read of the text does.
// At most `threads` threads run at once; each holds a piece's parity and
// input (about 250 KiB at 5 %, at most about 2.1 MiB), or two chunks of
// the lines' text (124 KiB each).
Status encode_positional_with_repair(PositionalInput& input, std::int64_t start,
                                     std::int64_t size_seen, const std::string& source,
                                     Encoder& encoder, RepairScratch& scratch, unsigned threads,
                                     Writer& out, int out_fd, const std::string& out_name,
                                     std::int64_t* end);

} // namespace tarnwick
