#include "front/encode_run.hpp"

#include "codec/encode.hpp"
#include "codec/format.hpp"
#include "codec/section_lines.hpp"
#include "platform/files.hpp"
#include "platform/signals.hpp"
#include "platform/writer.hpp"

#include <cstdint>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace tarnwick {
namespace {

// Reads of about 90 KiB: the read copy and the encoded text stay in cache.
constexpr std::size_t lines_per_block = 2048;
constexpr std::size_t block_bytes = lines_per_block * bytes_per_line;

enum class Fill { more, ended, failed, interrupted };

// Reads until the buffer is full or the input stops.
Fill fill(FdSource& source, std::vector<std::uint8_t>& buf, std::size_t& used) {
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
Status finish(Writer& out, const std::string& out_name, bool close_output, Status status) {
    const bool written = out.flush() && (!close_output || close(out.fd()) == 0);
    if (!written) {
        complain(msg::error_writing(out_name));
        return Status::failed;
    }
    return status;
}

} // namespace

Status encode_file(int input, const std::string& source, const std::string& destination) {
    const bool to_file = !destination.empty();
    if (!to_file && same_regular_file(STDOUT_FILENO, input)) {
        // Standard output appends to the input file: the run would never end.
        complain(msg::cant_open_output("stdout"));
        return Status::failed;
    }
    const int out_fd = to_file ? create_exclusive(destination) : STDOUT_FILENO;
    if (out_fd < 0) {
        complain(msg::cant_open_output(destination));
        return Status::failed;
    }
    const std::string out_name = to_file ? destination : "stdout";
    if (!to_file) enlarge_pipe(out_fd);
    Writer out(out_fd);
    out.put(section_header(last_component(source)));

    FdSource in(input);
    BlockEncoder encoder;
    std::vector<std::uint8_t> buf(block_bytes);
    std::size_t used = 0;
    std::int64_t total = 0;
    for (;;) {
        const std::size_t kept = used;
        const Fill state = fill(in, buf, used);
        total += static_cast<std::int64_t>(used - kept);
        const std::size_t done = encoder.encode_full(
            {buf.data(), used}, out.reserve(used / bytes_per_line * full_line_stride));
        out.commit(done / bytes_per_line * full_line_stride);
        used -= done;
        std::memmove(buf.data(), buf.data() + done, used);

        if (state == Fill::failed) {
            finish(out, out_name, to_file, Status::failed);
            complain(msg::error_reading(source));
            return Status::failed;
        }
        if (state == Fill::interrupted || break_requested()) {
            finish(out, out_name, to_file, Status::failed);
            complain(msg::on_break);
            return Status::failed;
        }
        if (state == Fill::ended) break;
        if (out.failed()) return finish(out, out_name, to_file, Status::failed);
    }
    out.commit(encoder.finish({buf.data(), used}, out.reserve(BlockEncoder::finish_max)));
    out.put(section_trailer(total));
    return finish(out, out_name, to_file, Status::ok);
}

} // namespace tarnwick
