#include "front/decode_run.hpp"

#include "codec/decode.hpp"
#include "codec/format.hpp"
#include "codec/kernels.hpp"
#include "codec/section_lines.hpp"
#include "platform/files.hpp"
#include "platform/signals.hpp"
#include "platform/writer.hpp"

#include <optional>
#include <set>
#include <unistd.h>

namespace tarnwick {
namespace {

constexpr std::size_t kernel_lines_max = 4096;

class Decoder {
  public:
    Decoder(LineReader& in, int input_fd, const std::string& input_name, std::string destination)
        : in_(in), input_id_(file_id(input_fd)), input_name_(input_name),
          destination_(std::move(destination)),
          names_from_begin_lines_(destination_.empty() || destination_.back() == '/' ||
                                  destination_.back() == ':') {}

    Status run();

  private:
    Status section(std::span<const char> begin_line);
    bool build_output_path(std::span<const char> begin_line);
    bool open_output();
    Status data_lines();
    Status check_end_and_size();
    Status input_stopped(std::string_view ended_message);
    Status fail_section(Status status);
    bool close_output();

    LineReader& in_;
    std::optional<FileId> input_id_;
    const std::string& input_name_;
    const std::string destination_;
    const bool names_from_begin_lines_; // else the destination is the one output file
    std::set<FileId> written_;          // every file this run has written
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

Status Decoder::section(std::span<const char> begin_line) {
    if (!build_output_path(begin_line) || !open_output()) {
        complain(msg::cant_open_output(path_));
        return Status::failed;
    }
    if (const Status status = data_lines(); status != Status::ok) return fail_section(status);
    if (!out_.flush()) {
        complain(msg::error_writing(path_));
        return fail_section(Status::failed);
    }
    if (const Status status = check_end_and_size(); status != Status::ok)
        return fail_section(status);
    if (!close_output()) {
        complain(msg::error_writing(path_));
        return Status::failed;
    }
    return Status::ok;
}

// Sets path_ to the output path: the destination when it names a file, else
// the directory prefix and the last component of the begin line's name.
// False when the begin line gives no usable name; path_ then holds the path
// as far as it goes, for the message.
bool Decoder::build_output_path(std::span<const char> begin_line) {
    path_ = destination_;
    if (!names_from_begin_lines_) return true;
    const auto name = begin_line_name(begin_line);
    if (!name) return false;
    const std::string_view base = last_component(*name);
    path_ += base;
    return !base.empty() && base != "." && base != "..";
}

// Opens the output without emptying it, refuses the input file and every
// file written before in this run, and only then empties it.
bool Decoder::open_output() {
    const int fd = open_for_writing(path_, names_from_begin_lines_);
    if (fd < 0) return false;
    const auto id = file_id(fd);
    const bool taken = !id || id == input_id_ || written_.contains(*id);
    if (taken || !truncate_regular(fd)) {
        close(fd);
        return false;
    }
    written_.insert(*id);
    out_.reset(fd);
    return true;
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
    complain(msg::error_writing(path_));
    return Status::failed;
}

Status Decoder::check_end_and_size() {
    const auto end = in_.piece(scan_piece_max);
    if (end.empty()) return input_stopped(msg::no_end);
    if (!is_end_line(end)) {
        complain(msg::no_end);
        return Status::failed;
    }
    // The line after the end line is consumed whatever it is; only a size
    // line with a number is compared.
    const auto size = in_.piece(scan_piece_max);
    if (const auto expected = size_line_value(size); expected && *expected != out_.count()) {
        complain(msg::size_mismatch(*expected, out_.count()));
        return Status::failed;
    }
    return Status::ok;
}

bool Decoder::close_output() {
    const bool flushed = out_.flush();
    return close(out_.fd()) == 0 && flushed;
}

// Ends a section that failed: what was decoded is written out and closed.
Status Decoder::fail_section(Status status) {
    const bool reported = out_.failed();
    if (!close_output() && !reported) complain(msg::error_writing(path_));
    return status;
}

} // namespace

Status decode_input(LineReader& reader, int input_fd, const std::string& input_name,
                    const std::string& destination) {
    return Decoder(reader, input_fd, input_name, destination).run();
}

} // namespace tarnwick
