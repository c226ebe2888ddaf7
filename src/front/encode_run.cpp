#include "encode_run.hpp"

#include "cache_line_buffer.hpp"
#include "files.hpp"
#include "parallel_encode.hpp"
#include "parallel_repair.hpp"
#include "signals.hpp"
#include "writer.hpp"

#include <tarnwick/encoder.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace tarnwick {
namespace {

// Reads of about 90 KiB: the read copy and the encoded text stay in cache.
// A multiple of the cache line, so that every read lands where a fast copy
// needs it.
constexpr std::size_t block_bytes = 2048 * 45;
static_assert(block_bytes % cache_line == 0);

// The threads without THREADS, at most: the kernel takes the writes into
// one file one at a time, so further threads only share the reading and
// encoding, which a few threads already keep ahead of the writes.
constexpr unsigned default_threads_max = 4;

enum class Fill { more, ended, failed, interrupted };

// The repair data, in two files without a name, so that the encoder's
// memory stays the same however long the input: appended to by the
// encoder, or put at their places by the pieces made on threads. The
// first failure's errno is kept for the message.
class ScratchRepairStore final : public RepairScratch {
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
    bool put(Part part, std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
        std::size_t written = 0;
        const int error =
            write_at_or_error(of(part), static_cast<std::int64_t>(offset),
                              {reinterpret_cast<const char*>(bytes.data()), bytes.size()}, written);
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
    bool failed() const override { return error_ != 0; }
    void complain_failure() const {
        complain(msg::reason(scratch_directory(), error_text(error_)));
    }

  private:
    int of(Part part) const { return files_[part == Part::checks ? 0 : 1].get(); }
    bool fail(int error) {
        int none = 0;
        error_.compare_exchange_strong(none, error);
        return false;
    }
    std::array<OwnedFd, 2> files_;
    std::atomic<int> error_{0};
};

// The repair data of a regular file on `threads` threads, in pieces for
// the size seen when the run starts, beside the text on the threads it
// leaves free, so that no more than `threads` run at once, and after it on
// all of them. When the text ends at another size (the file
// grew or shrank while it was read) or a piece failed, they are made
// again, after the text, for the size the text ended at: the repair lines
// are those of the bytes the text holds, as with one thread.
class ThreadedRepair {
  public:
    enum class Outcome { made, read_failed, interrupted };

    ThreadedRepair(PositionalInput& input, std::int64_t start, std::int64_t size_seen,
                   Encoder& encoder, RepairScratch& store, unsigned threads)
        : input_(input), start_(start), store_(store), threads_(threads) {
        encoder.leave_repair_to_pieces();
        run_for(encoder.repair_percent(), size_seen);
    }

    // Starts the threads that the text leaves free: all but one beside one
    // thread's text; beside threads that write the text in place, those
    // past the few that keep ahead of the writes (default_threads_max).
    // The text's threads then take the pieces that are left after it.
    unsigned start_beside_text(bool text_in_place) {
        const unsigned text_threads = text_in_place ? std::min(threads_, default_threads_max) : 1;
        if (run_ && threads_ > text_threads) {
            run_->start_helpers(threads_ - text_threads);
            started_ = true;
        }
        return text_threads;
    }

    // Before the section ends: every piece made for the size of the
    // encoder's text and handed to it. A store that fails, or a size whose
    // repair lines would be too many, leaves the encoder without them, so
    // that it writes no repair lines, as when it codes them itself.
    Outcome complete(Encoder& encoder) {
        bool made = finish_run();
        if (!made || size_ != encoder.size()) {
            if (store_.failed()) return Outcome::made;
            if (break_requested()) return Outcome::interrupted;
            run_for(encoder.repair_percent(), encoder.size());
            made = finish_run();
        }
        if (store_.failed() || !run_) return Outcome::made;
        if (!made) return break_requested() ? Outcome::interrupted : Outcome::read_failed;
        encoder.use_repair_pieces(run_->pieces());
        return Outcome::made;
    }

    // After finish(): the repair lines, their text made on the threads.
    void write_lines(const Encoder& encoder, Writer& out) const {
        write_repair_lines_on_threads(encoder, out, threads_ - 1);
    }

  private:
    void run_for(unsigned percent, std::int64_t size) {
        run_.reset();
        size_ = size;
        started_ = false;
        if (auto pieces = RepairPieces::create(percent, size))
            run_ = std::make_unique<PiecesRun>(std::move(*pieces), input_, start_, store_);
    }
    // False without pieces, as for a size that has none.
    bool finish_run() {
        if (!run_) return false;
        if (!started_) run_->start_helpers(threads_ - 1);
        started_ = true;
        return run_->finish();
    }

    PositionalInput& input_;
    const std::int64_t start_;
    RepairScratch& store_;
    const unsigned threads_;
    std::int64_t size_ = 0;          // that the pieces are for
    std::unique_ptr<PiecesRun> run_; // none when that size has none
    bool started_ = false;
};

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

// The lines after the data, and the repair lines, once every byte is fed;
// with `repair`, once its threads have made the repair data. A read of
// the pieces that fails, or a break, ends the run as a read of the text
// would.
Status end_section(Encoder& encoder, Writer& out, const std::string& source,
                   const std::string& out_name, ThreadedRepair* repair) {
    switch (repair ? repair->complete(encoder) : ThreadedRepair::Outcome::made) {
    case ThreadedRepair::Outcome::read_failed:
        return say_read_error(out, source, out_name);
    case ThreadedRepair::Outcome::interrupted:
        return say_break(out, out_name);
    case ThreadedRepair::Outcome::made:
        break;
    }
    out.commit(encoder.finish(out.room(encoder.finish_max())).written);
    if (repair)
        repair->write_lines(encoder, out);
    else
        write_repair_lines(encoder, out);
    return finish(out, out_name, Status::ok);
}

// Encodes what `in` reads, to its end, after what `encoder` has been fed.
Status encode_to_end(Source& in, const std::string& source, Encoder& encoder, Writer& out,
                     const std::string& out_name, ThreadedRepair* repair = nullptr) {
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
    return end_section(encoder, out, source, out_name, repair);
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

enum class Past { ok, ended, failed };

// Puts `encoder` past the first `lines` lines of `input` from `start`, their
// text written. The last of them is read once more, for the filler of a
// short line after them: ended when the file ends before it now (it has
// shrunk since the threads read it, and a read on would end there).
Past put_past_lines(PositionalInput& input, std::int64_t start, std::int64_t lines,
                    Encoder& encoder) {
    if (lines == 0) return Past::ok;
    std::array<std::uint8_t, 45> last{};
    std::size_t got = 0;
    const auto read = read_full_at(input, start + (lines - 1) * 45, last, got);
    if (read == LinesEncoded::Stop::failed) return Past::failed;
    encoder.skip_full_lines(last, lines * 45);
    return got == last.size() ? Past::ok : Past::ended;
}

// The whole lines on several threads, each chunk's text written at its
// place; then the output cut back to where one thread would have stopped,
// its offset there, and the run ended as one thread would end it, or
// nothing when it goes on: one thread reads on from `at`, the offset after
// the lines whose text stands.
std::optional<Status> encode_lines_in_place(PositionalInput& input, std::int64_t start,
                                            std::int64_t lines, const std::string& source,
                                            Encoder& encoder, unsigned threads, Writer& out,
                                            int out_fd, std::int64_t text_start,
                                            const std::string& out_name, ThreadedRepair* repair,
                                            std::int64_t& at) {
    using Stop = LinesEncoded::Stop;
    const LinesEncoded done = encode_lines_in_parallel(input, start, lines, encoder.format(),
                                                       threads, out_fd, text_start);
    at = start + done.lines * 45;
    if (const int error = cut_and_seek(out_fd, done.text_end)) {
        out.note_failure(error);
        return finish(out, out_name, Status::failed);
    }
    switch (done.stop) {
    case Stop::failed:
        return say_read_error(out, source, out_name);
    case Stop::interrupted:
        return say_break(out, out_name);
    case Stop::not_written:
        out.note_failure(done.error);
        return finish(out, out_name, Status::failed);
    case Stop::done:
    case Stop::short_read:
        break;
    }
    switch (put_past_lines(input, start, done.lines, encoder)) {
    case Past::failed:
        return say_read_error(out, source, out_name);
    case Past::ended:
        return end_section(encoder, out, source, out_name, repair);
    case Past::ok:
        break;
    }
    return std::nullopt;
}

} // namespace

unsigned default_threads() {
    return std::min(available_cores(), default_threads_max);
}

unsigned repair_default_threads() {
    return available_cores();
}

namespace {

// Where the text of the whole lines starts in the output when threads
// write it in place: at the end of a regular output, for a slice of lines
// or more.
std::optional<std::int64_t> in_place_text_start(std::int64_t lines, unsigned threads, Writer& out,
                                                int out_fd) {
    if (threads > 1 && lines >= slice_lines && out.flush()) return open_end_offset(out_fd);
    return std::nullopt;
}

std::int64_t whole_lines(std::int64_t start, std::int64_t size_seen) {
    return std::max<std::int64_t>(0, size_seen - start) / 45;
}

Status encode_positional_with(PositionalInput& input, std::int64_t start, std::int64_t size_seen,
                              const std::string& source, Encoder& encoder, unsigned threads,
                              Writer& out, int out_fd, const std::string& out_name,
                              std::int64_t* end, ThreadedRepair* repair) {
    const std::int64_t lines = whole_lines(start, size_seen);
    const std::optional<std::int64_t> text_start = in_place_text_start(lines, threads, out, out_fd);
    std::int64_t at = start;
    const unsigned text_threads =
        repair ? repair->start_beside_text(text_start.has_value()) : threads;
    if (text_start) {
        const auto status =
            encode_lines_in_place(input, start, lines, source, encoder, text_threads, out, out_fd,
                                  *text_start, out_name, repair, at);
        if (status) {
            if (end != nullptr) *end = at;
            return *status;
        }
    }
    // What the file holds after the lines, and what it has grown by, as
    // one thread reads it: to its end.
    ReadOnFrom rest(input, at);
    const Status status = encode_to_end(rest, source, encoder, out, out_name, repair);
    if (end != nullptr) *end = rest.offset();
    return status;
}

} // namespace

Status encode_positional(PositionalInput& input, std::int64_t start, std::int64_t size_seen,
                         const std::string& source, Encoder& encoder, unsigned threads, Writer& out,
                         int out_fd, const std::string& out_name, std::int64_t* end) {
    return encode_positional_with(input, start, size_seen, source, encoder, threads, out, out_fd,
                                  out_name, end, nullptr);
}

Status encode_positional_with_repair(PositionalInput& input, std::int64_t start,
                                     std::int64_t size_seen, const std::string& source,
                                     Encoder& encoder, RepairScratch& scratch, unsigned threads,
                                     Writer& out, int out_fd, const std::string& out_name,
                                     std::int64_t* end) {
    ThreadedRepair repair(input, start, std::max<std::int64_t>(0, size_seen - start), encoder,
                          scratch, threads);
    return encode_positional_with(input, start, size_seen, source, encoder, threads, out, out_fd,
                                  out_name, end, &repair);
}

namespace {

// The section, and its repair lines when it has any (`store`, when given,
// keeps their data).
Status encode_section(int input, const std::string& source, Encoder& encoder,
                      const Destination& destination, unsigned threads, ScratchRepairStore* store) {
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
    if (threads > 1 && extent) {
        FdPositional positional(input);
        std::int64_t end = extent->offset;
        const Status status =
            store ? encode_positional_with_repair(positional, extent->offset, extent->size, source,
                                                  encoder, *store, threads, out, out_fd, out_name,
                                                  &end)
                  : encode_positional(positional, extent->offset, extent->size, source, encoder,
                                      threads, out, out_fd, out_name, &end);
        // Left where reading it to its end would leave it.
        seek_to(input, end);
        return status;
    }
    FdSource in(input);
    return encode_to_end(in, source, encoder, out, out_name);
}

} // namespace

Status encode_file(int input, const std::string& source, Encoder& encoder,
                   const Destination& destination, unsigned threads) {
    ScratchRepairStore repair_store;
    const bool repair = encoder.repair_percent() != 0;
    if (repair) {
        if (!repair_store.open()) {
            repair_store.complain_failure();
            return Status::failed;
        }
        encoder.keep_repair_data_in(repair_store);
    }
    const Status status = encode_section(input, source, encoder, destination, threads,
                                         repair ? &repair_store : nullptr);
    if (status == Status::ok && repair_store.failed()) {
        repair_store.complain_failure();
        return Status::failed;
    }
    return status;
}

} // namespace tarnwick
