#include "encode_run.hpp"

#include "cache_line_buffer.hpp"
#include "files.hpp"
#include "signals.hpp"
#include "writer.hpp"

#include <tarnwick/encoder.hpp>

#include <array>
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

// The repair data, in two files without a name, so that the encoder's
// memory stays the same however long the input. The first failure's errno
// is kept for the message.
class ScratchRepairStore final : public RepairStore {
  public:
    bool open() {
        for (OwnedFd& file : files_) {
            file.reset(create_scratch_file());
            if (file.get() < 0) return fail(errno);
        }
        return true;
    }
    bool append(Part part, std::span<const std::uint8_t> bytes) override {
        const int error = write_all_or_error(
            of(part), {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
        return error == 0 || fail(error);
    }
    bool read(Part part, std::uint64_t offset, std::span<std::uint8_t> bytes) override {
        while (!bytes.empty()) {
            const long got =
                read_at(of(part), offset, reinterpret_cast<char*>(bytes.data()), bytes.size());
            if (got <= 0) return fail(got < 0 ? errno : EIO);
            offset += static_cast<std::uint64_t>(got);
            bytes = bytes.subspan(static_cast<std::size_t>(got));
        }
        return true;
    }
    // "tarnwick: /tmp: No space left on device" after a failure; false.
    bool failed() const { return error_ != 0; }
    void complain_failure() const {
        complain(msg::reason(scratch_directory(), error_text(error_)));
    }

  private:
    int of(Part part) const { return files_[part == Part::checks ? 0 : 1].get(); }
    bool fail(int error) {
        if (error_ == 0) error_ = error;
        return false;
    }
    std::array<OwnedFd, 2> files_;
    int error_ = 0;
};

} // namespace

Status encode_file(int input, const std::string& source, Encoder& encoder,
                   const Destination& destination) {
    const std::string& out_name = destination.path;
    ScratchRepairStore repair_store;
    if (encoder.repair_percent() != 0) {
        if (!repair_store.open()) {
            repair_store.complain_failure();
            return Status::failed;
        }
        encoder.keep_repair_data_in(repair_store);
    }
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
        if (repair_store.failed()) {
            repair_store.complain_failure();
            return finish(out, out_name, Status::failed);
        }
        if (state == Fill::ended) break;
        if (out.failed()) return finish(out, out_name, Status::failed);
    }
    out.commit(encoder.finish(out.room(encoder.finish_max())).written);
    write_repair_lines(encoder, out);
    const Status status = finish(out, out_name, Status::ok);
    if (status == Status::ok && repair_store.failed()) {
        repair_store.complain_failure();
        return Status::failed;
    }
    return status;
}

} // namespace tarnwick
