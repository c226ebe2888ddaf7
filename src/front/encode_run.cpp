#include "encode_run.hpp"

#include "cache_line_buffer.hpp"
#include "files.hpp"
#include "signals.hpp"
#include "writer.hpp"

#include <tarnwick/encoder.hpp>

#include <cstdint>
#include <span>

namespace tarnwick {
namespace {

// Reads of about 90 KiB: the read copy and the encoded text stay in cache.
// A multiple of the cache line, so that every read lands where a fast copy
// needs it.
constexpr std::size_t block_bytes = 2048 * 45;
static_assert(block_bytes % cache_line == 0);

enum class Fill { more, ended, failed, interrupted };

// Reads until the buffer is full or the input stops.
Fill fill(FdSource& source, std::span<std::uint8_t> buf, std::size_t& used) {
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

} // namespace

Status encode_file(int input, const std::string& source, Encoder& encoder,
                   const Destination& destination) {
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

    FdSource in(input);
    CacheLineBuffer room(block_bytes);
    const std::span buf(reinterpret_cast<std::uint8_t*>(room.data()), block_bytes);
    for (;;) {
        std::size_t used = 0;
        const Fill state = fill(in, buf, used);
        out.commit(encoder.feed({buf.data(), used}, out.room(Encoder::max_text(used))).written);

        if (state == Fill::failed) {
            // The read error first: the write-out after it may fail as well.
            complain(msg::error_reading(source));
            return finish(out, out_name, Status::failed);
        }
        if (state == Fill::interrupted || break_requested()) {
            // A write cut short by the break has said so already.
            if (finish(out, out_name, Status::ok) == Status::ok) complain(msg::on_break);
            return Status::failed;
        }
        if (state == Fill::ended) break;
        if (out.failed()) return finish(out, out_name, Status::failed);
    }
    out.commit(encoder.finish(out.room(encoder.finish_max())).written);
    write_repair_lines(encoder, out);
    return finish(out, out_name, Status::ok);
}

} // namespace tarnwick
