#include "encode_run.hpp"

#include "cache_line_buffer.hpp"
#include "files.hpp"
#include "parallel_encode.hpp"
#include "signals.hpp"
#include "writer.hpp"

#include <tarnwick/encoder.hpp>

#include <algorithm>
#include <cstdint>
#include <span>

namespace tarnwick {
namespace {

// Reads of about 90 KiB: the read copy and the encoded text stay in cache.
// A multiple of the cache line, so that every read lands where a fast copy
// needs it.
constexpr std::size_t block_bytes = 2048 * 45;
static_assert(block_bytes % cache_line == 0);

// The threads without THREADS: more than four gained nothing measured, as
// the writes of the text, one after the other, take the time then.
constexpr unsigned default_threads_max = 4;

enum class Fill { more, ended, failed, interrupted };

// Reads until the buffer is full or the input stops.
Fill fill(Source& source, std::span<std::uint8_t> buf, std::size_t& used) {
    while (used < buf.size()) {
        const long got = source.read(reinterpret_cast<char*>(buf.data() + used), buf.size() - used);
        if (got == 0) return Fill::ended;
        if (got == Source::failed) return Fill::failed;
        if (got == Source::interrupted) return Fill::interrupted;
        used += static_cast<std::size_t>(got);
    }
    return Fill::more;
}

// Writes out what has been produced and reports how the run ended.
Status finish(Writer& out, const std::string& out_name, Status status) {
    if (!out.close()) {
        complain_write_failure(out_name, out.error());
        return Status::failed;
    }
    return status;
}

// The repair lines after the section, a buffer's worth at a time.
void write_repair_lines(Encoder& encoder, Writer& out) {
    constexpr std::size_t chunk = 1024 * Encoder::repair_line_text;
    while (!out.failed()) {
        const std::size_t n = encoder.repair_text(out.room(chunk)).written;
        if (n == 0) return;
        out.commit(n);
    }
}

Status say_read_error(Writer& out, const std::string& source, const std::string& out_name) {
    // The read error first: the write-out after it may fail as well.
    complain(msg::error_reading(source));
    return finish(out, out_name, Status::failed);
}

Status say_break(Writer& out, const std::string& out_name) {
    // A write cut short by the break has said so already.
    if (finish(out, out_name, Status::ok) == Status::ok) complain(msg::on_break);
    return Status::failed;
}

// Encodes what `in` reads, to its end, after what `encoder` has been fed.
Status encode_to_end(Source& in, const std::string& source, Encoder& encoder, Writer& out,
                     const std::string& out_name) {
    CacheLineBuffer room(block_bytes);
    const std::span buf(reinterpret_cast<std::uint8_t*>(room.data()), block_bytes);
    for (;;) {
        std::size_t used = 0;
        const Fill state = fill(in, buf, used);
        out.commit(encoder.feed({buf.data(), used}, out.room(Encoder::max_text(used))).written);

        if (state == Fill::failed) return say_read_error(out, source, out_name);
        if (state == Fill::interrupted || break_requested()) return say_break(out, out_name);
        if (state == Fill::ended) break;
        if (out.failed()) return finish(out, out_name, Status::failed);
    }
    out.commit(encoder.finish(out.room(encoder.finish_max())).written);
    write_repair_lines(encoder, out);
    return finish(out, out_name, Status::ok);
}

class FdPositional : public PositionalInput {
  public:
    explicit FdPositional(int fd) : fd_(fd) {}
    long read_at(std::int64_t offset, char* buf, std::size_t n) override {
        return tarnwick::read_at(fd_, static_cast<std::uint64_t>(offset), buf, n);
    }

  private:
    int fd_;
};

// Reads on from an offset through read_at, as a read of the descriptor
// would; a break stops it before a read.
class ReadOnFrom : public Source {
  public:
    ReadOnFrom(PositionalInput& input, std::int64_t offset) : input_(input), offset_(offset) {}
    long read(char* buf, std::size_t n) override {
        if (break_requested()) return interrupted;
        const long got = input_.read_at(offset_, buf, n);
        if (got < 0) return failed;
        offset_ += got;
        return got;
    }
    std::int64_t offset() const { return offset_; }

  private:
    PositionalInput& input_;
    std::int64_t offset_;
};

} // namespace

unsigned default_threads() {
    return std::min(available_cores(), default_threads_max);
}

Status encode_positional(PositionalInput& input, std::int64_t start, std::int64_t size_seen,
                         const std::string& source, Encoder& encoder, unsigned threads, Writer& out,
                         const std::string& out_name, std::int64_t* end) {
    const std::int64_t lines_bytes = std::max<std::int64_t>(0, size_seen - start) / 45 * 45;
    std::int64_t at = start;
    if (threads > 1 && lines_bytes >= std::int64_t{slice_bytes} && out.flush()) {
        const LinesEncoded done =
            encode_lines_in_parallel(input, start, lines_bytes, encoder.format(), threads, out);
        if (done.bytes > 0) encoder.skip_full_lines(done.last_line, done.bytes);
        out.commit(encoder.feed(done.rest, out.room(Encoder::max_text(done.rest.size()))).written);
        at = start + done.bytes + static_cast<std::int64_t>(done.rest.size());
        if (end != nullptr) *end = at;
        switch (done.stop) {
        case LinesEncoded::Stop::failed:
            return say_read_error(out, source, out_name);
        case LinesEncoded::Stop::interrupted:
            return say_break(out, out_name);
        case LinesEncoded::Stop::not_written:
            return finish(out, out_name, Status::failed);
        case LinesEncoded::Stop::done:
        case LinesEncoded::Stop::short_read:
            break;
        }
    }
    // What the file has grown by, or still holds after a short read, as
    // one thread reads it: to its end.
    ReadOnFrom rest(input, at);
    const Status status = encode_to_end(rest, source, encoder, out, out_name);
    if (end != nullptr) *end = rest.offset();
    return status;
}

Status encode_file(int input, const std::string& source, Encoder& encoder,
                   const Destination& destination, unsigned threads) {
    const std::string& out_name = destination.path;
    const Opened opened = open_typed_destination(destination, 0666);
    const int out_fd = opened.fd;
    if (out_fd < 0) {
        complain_open_failure(out_name, opened.error);
        return Status::failed;
    }
    enlarge_pipe(out_fd);
    Writer out(out_fd);
    out.put(encoder.header());

    const auto extent = regular_extent(input);
    if (threads > 1 && extent && !is_pipe_or_socket(out_fd)) {
        FdPositional positional(input);
        std::int64_t end = extent->offset;
        const Status status = encode_positional(positional, extent->offset, extent->size, source,
                                                encoder, threads, out, out_name, &end);
        // Left where reading it to its end would leave it.
        seek_to(input, end);
        return status;
    }
    FdSource in(input);
    return encode_to_end(in, source, encoder, out, out_name);
}

} // namespace tarnwick
