#include "front/decode_run.hpp"

#include "codec/decode.hpp"
#include "codec/format.hpp"
#include "codec/kernels.hpp"
#include "codec/section_lines.hpp"
#include "platform/files.hpp"
#include "platform/signals.hpp"
#include "platform/writer.hpp"

#include <fcntl.h>
#include <optional>
#include <set>
#include <unistd.h>

namespace tarnwick {
namespace {

constexpr std::size_t kernel_lines_max = 4096;
// The rest of a long begin line is read through in pieces of this size.
constexpr std::size_t begin_rest_piece = 64 * 1024;

using Kind = Destination::Kind;

class Decoder {
  public:
    Decoder(LineReader& in, int input_fd, const std::string& input_name,
            const Destination& destination)
        : in_(in), input_fd_(input_fd), input_id_(file_id(input_fd)), input_name_(input_name),
          destination_(destination) {}
    ~Decoder() {
        if (dir_fd_ >= 0) close(dir_fd_);
    }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    Status run();

  private:
    Status section(std::span<const char> first_piece);
    bool read_begin_line(std::span<const char> first_piece, BeginLine& begin);
    int open_output(const BeginLine& begin);
    int open_named_output(const BeginLine& begin, unsigned permissions);
    int open_typed_output(unsigned permissions);
    bool taken(const FileId& id) const { return id == input_id_ || written_.contains(id); }
    Status data_lines();
    Status check_end_and_size();
    Status input_stopped(std::string_view ended_message);
    Status fail_section(Status status);
    bool close_output();

    LineReader& in_;
    const int input_fd_;
    const std::optional<FileId> input_id_;
    const std::string& input_name_;
    const Destination& destination_;
    int dir_fd_ = -1;          // the directory that names from begin lines go into
    std::set<FileId> written_; // every file this run has written
    bool typed_output_used_ = false;
    Writer out_;
    std::string path_; // the current section's output path
    bool mismatch_ = false;
};

Status Decoder::run() {
    bool found = false;
    for (;;) {
        const auto piece = in_.piece(scan_piece_max);
        if (piece.empty()) {
            if (in_.state() != LineReader::State::ended) return input_stopped({});
            if (found) return mismatch_ ? Status::failed : Status::ok;
            complain(msg::no_begin);
            return Status::failed;
        }
        if (break_requested()) return input_stopped({});
        if (!is_begin_line(piece)) continue;
        if (const Status status = section(piece); status != Status::ok) return status;
        found = true;
    }
}

// Reports why the input stopped: a break or a read error as such; at its
// plain end, `ended_message` as the error, or no error when it is empty.
Status Decoder::input_stopped(std::string_view ended_message) {
    if (break_requested() || in_.state() == LineReader::State::interrupted) {
        complain(msg::on_break);
        return Status::failed;
    }
    if (in_.state() == LineReader::State::failed) {
        complain(msg::error_reading(input_name_));
        return Status::failed;
    }
    if (ended_message.empty()) return Status::ok;
    complain(ended_message);
    return Status::failed;
}

Status Decoder::section(std::span<const char> first_piece) {
    BeginLine begin;
    if (!read_begin_line(first_piece, begin)) return input_stopped({});
    const int fd = open_output(begin);
    if (fd < 0) {
        complain(break_requested() ? std::string(msg::on_break) : msg::cant_open_output(path_));
        return Status::failed;
    }
    out_.reset(fd);
    if (const Status status = data_lines(); status != Status::ok) return fail_section(status);
    if (!out_.flush()) {
        complain_write_failure(path_);
        return fail_section(Status::failed);
    }
    if (const Status status = check_end_and_size(); status != Status::ok)
        return fail_section(status);
    if (!close_output()) {
        complain_write_failure(path_);
        return Status::failed;
    }
    return Status::ok;
}

// Reads the begin line to its line feed, however long; false when a read
// error or a break stops it first.
bool Decoder::read_begin_line(std::span<const char> first_piece, BeginLine& begin) {
    for (auto piece = first_piece;; piece = in_.piece(begin_rest_piece)) {
        if (piece.empty()) return in_.state() == LineReader::State::ended;
        const bool whole = piece.back() == '\n';
        begin.feed(piece.first(piece.size() - (whole ? 1 : 0)));
        if (whole) return true;
    }
}

// Opens the section's output and sets path_ for messages; -1 when the
// section may not or cannot be written.
int Decoder::open_output(const BeginLine& begin) {
    // The begin line's permission bits, never execute or special ones; the umask applies.
    const unsigned permissions = begin.mode().value_or(0666u) & 0666u;
    if (destination_.kind == Kind::names_from_begin_lines)
        return open_named_output(begin, permissions);
    return open_typed_output(permissions);
}

// A name from the begin line, reduced to its last component, in the
// destination directory, opened once for the whole run. An existing regular
// file there is replaced by a new one; anything else there is refused.
int Decoder::open_named_output(const BeginLine& begin, unsigned permissions) {
    const std::string& prefix = destination_.path;
    const std::string_view name = begin.name();
    const std::string_view base = begin.name_too_long() ? name : last_component(name);
    path_ = prefix + std::string(base);
    if (begin.name_too_long() || base.empty() || base == "." || base == ".." ||
        holds_control(base))
        return -1;

    const auto slash = prefix.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : prefix.substr(0, slash + 1);
    const std::string leaf = path_.substr(dir == "." ? 0 : slash + 1);
    if (dir_fd_ < 0) dir_fd_ = open_directory(dir);
    if (dir_fd_ < 0) return -1;

    const Entry entry = probe_entry(dir_fd_, leaf);
    if (entry.kind == Entry::Kind::other) return -1;
    if (entry.kind == Entry::Kind::regular && (taken(entry.id) || !remove_entry(dir_fd_, leaf)))
        return -1;
    const int fd = create_new(dir_fd_, leaf, permissions);
    if (const auto id = fd >= 0 ? file_id(fd) : std::nullopt) written_.insert(*id);
    return fd;
}

// The destination typed as TO: one section only, created anew when it is a
// file, never the input.
int Decoder::open_typed_output(unsigned permissions) {
    path_ = destination_.path;
    if (typed_output_used_) return -1;
    typed_output_used_ = true;
    const int fd = destination_.kind == Kind::new_file ? create_new(AT_FDCWD, path_, permissions)
                   : destination_.kind == Kind::device ? open_device(path_)
                                                       : STDOUT_FILENO;
    if (fd == STDOUT_FILENO && same_regular_file(fd, input_fd_)) return -1;
    return fd;
}

Status Decoder::data_lines() {
    const Kernel& kernel = best_kernel();
    std::int64_t line_number = 1;
    bool checksum_seen = false;
    for (;;) {
        if (break_requested()) return input_stopped({});

        // Standard full lines, as many as are buffered, in one go.
        const auto ready = in_.buffered(0);
        if (ready.size() >= full_line_stride) {
            const std::size_t lines = kernel.decode_lines(
                ready.data(), ready.size(), kernel_lines_max,
                reinterpret_cast<std::uint8_t*>(out_.reserve(kernel_lines_max * bytes_per_line)));
            if (lines > 0) {
                in_.consume(lines * full_line_stride);
                out_.commit(lines * bytes_per_line);
                line_number += static_cast<std::int64_t>(lines);
                checksum_seen = true;
                if (out_.failed()) break;
                continue;
            }
        }

        const auto piece = in_.piece(data_piece_max);
        if (piece.empty()) return input_stopped(msg::input_ended);
        const DataLine line = decode_data_line(
            piece, reinterpret_cast<std::uint8_t*>(out_.reserve(data_line_bytes_max)));
        if (line.count == 0) return Status::ok;
        out_.commit(line.count);
        if (out_.failed()) break;
        checksum_seen = checksum_seen || line.has_checksum;
        if (checksum_seen && line.sum != line.check) {
            complain(msg::checksum_mismatch(path_, line_number));
            mismatch_ = true;
        }
        ++line_number;
    }
    complain_write_failure(path_);
    return Status::failed;
}

Status Decoder::check_end_and_size() {
    const auto end = in_.piece(scan_piece_max);
    if (end.empty()) return input_stopped(msg::no_end);
    if (!is_end_line(end)) {
        complain(msg::no_end);
        return Status::failed;
    }
    // Only a size line is taken here; any other line goes back to the
    // scanner, so that a section right after a classic one is found.
    const auto size = in_.piece(scan_piece_max);
    if (!is_size_line(size)) {
        in_.give_back(size);
        return Status::ok;
    }
    if (const auto expected = size_line_value(size); expected && *expected != out_.count()) {
        complain(msg::size_mismatch(*expected, out_.count()));
        return Status::failed;
    }
    return Status::ok;
}

// Writes out and closes the output; standard output stays open.
bool Decoder::close_output() {
    const bool flushed = out_.flush();
    if (out_.fd() == STDOUT_FILENO) return flushed;
    return close(out_.fd()) == 0 && flushed;
}

// Ends a section that failed: what was decoded is written out and closed.
Status Decoder::fail_section(Status status) {
    // A failed write, or a break that cut one short, has been reported already.
    const bool reported = out_.failed() || break_requested();
    if (!close_output() && !reported) complain(msg::error_writing(path_));
    return status;
}

} // namespace

Status decode_input(LineReader& reader, int input_fd, const std::string& input_name,
                    const Destination& destination) {
    return Decoder(reader, input_fd, input_name, destination).run();
}

} // namespace tarnwick
