#include "decode_run.hpp"

#include "files.hpp"
#include "names.hpp"
#include "signals.hpp"
#include "writer.hpp"

#include <array>
#include <fcntl.h>
#include <optional>
#include <set>
#include <unistd.h>

namespace tarnwick {
namespace {

using Kind = Destination::Kind;

// The least room asked of the writer for each call of the decoder: a whole
// data line, so that the decoder writes straight into it. The writer gives
// all its free room, so that runs of lines are decoded in one call.
constexpr std::size_t decode_room = 63;

class DecodeRun {
  public:
    DecodeRun(Decoder& decoder, int input_fd, const std::string& input_name,
              const Destination& destination)
        : decoder_(decoder), input_fd_(input_fd), input_id_(file_id(input_fd)),
          input_name_(input_name), destination_(destination) {}
    ~DecodeRun() {
        if (dir_fd_ >= 0) close(dir_fd_);
    }
    DecodeRun(const DecodeRun&) = delete;
    DecodeRun& operator=(const DecodeRun&) = delete;

    Status run();

  private:
    Status section();
    Status section_end(const Event& event);
    Status input_stopped(std::string_view ended_message);
    int open_output();
    int open_named_output(unsigned permissions);
    int open_typed_output(unsigned permissions);
    bool taken(const FileId& id) const { return id == input_id_ || written_.contains(id); }
    Status fail_section(Status status);

    Decoder& decoder_;
    const int input_fd_;
    const std::optional<FileId> input_id_;
    const std::string& input_name_;
    const Destination& destination_;
    int dir_fd_ = -1;          // the directory that names from begin lines go into
    std::set<FileId> written_; // every file this run has written
    bool typed_output_used_ = false;
    std::optional<Writer> out_;
    std::string path_; // the current section's output path
    bool mismatch_ = false;
};

Status DecodeRun::run() {
    bool found = false;
    std::array<std::uint8_t, 1> unused; // no bytes come between sections
    for (;;) {
        const Event event = decoder_.next(unused);
        if (break_requested()) return input_stopped({});
        if (event.kind == Event::Kind::finished) {
            if (decoder_.input_state() != InputState::ended) return input_stopped({});
            if (found) return mismatch_ ? Status::failed : Status::ok;
            complain(msg::no_begin);
            return Status::failed;
        }
        // Between sections the decoder gives only the start of the next one.
        if (const Status status = section(); status != Status::ok) return status;
        found = true;
    }
}

// Reports why the input stopped: a break or a read error as such; at its
// plain end, `ended_message` as the error, or no error when it is empty.
Status DecodeRun::input_stopped(std::string_view ended_message) {
    if (break_requested() || decoder_.input_state() == InputState::interrupted) {
        complain(msg::on_break);
        return Status::failed;
    }
    if (decoder_.input_state() == InputState::failed) {
        complain(msg::error_reading(input_name_));
        return Status::failed;
    }
    if (ended_message.empty()) return Status::ok;
    complain(ended_message);
    return Status::failed;
}

// One section, from its begin line to its end: the bytes go into the
// output as they come, and each checksum mismatch is told.
Status DecodeRun::section() {
    const int fd = open_output();
    if (fd < 0) {
        complain(break_requested() ? std::string(msg::on_break) : msg::cant_open_output(path_));
        return Status::failed;
    }
    out_.emplace(fd);
    for (;;) {
        const auto room = out_->room(decode_room);
        const Event event =
            decoder_.next({reinterpret_cast<std::uint8_t*>(room.data()), room.size()});
        if (event.kind == Event::Kind::data) out_->commit(event.bytes);
        if (break_requested()) return fail_section(input_stopped({}));
        switch (event.kind) {
        case Event::Kind::data:
            if (out_->failed()) {
                complain_write_failure(path_);
                return fail_section(Status::failed);
            }
            break;
        case Event::Kind::mismatch:
            complain(msg::checksum_mismatch(path_, event.line));
            mismatch_ = true;
            break;
        case Event::Kind::section_end:
            return section_end(event);
        case Event::Kind::section:
        case Event::Kind::finished:
            return fail_section(input_stopped(msg::input_ended));
        }
    }
}

Status DecodeRun::section_end(const Event& event) {
    if (event.end == SectionEnd::input_ended || event.end == SectionEnd::input_stopped)
        return fail_section(input_stopped(msg::input_ended));
    // The data are complete: written out before the lines after them count.
    if (!out_->flush()) {
        complain_write_failure(path_);
        return fail_section(Status::failed);
    }
    switch (event.end) {
    case SectionEnd::verified:
    case SectionEnd::no_size_line:
        break;
    case SectionEnd::wrong_size:
        complain(msg::size_mismatch(event.expected_size, decoder_.section_size()));
        return fail_section(Status::failed);
    case SectionEnd::no_end_line:
    case SectionEnd::input_ended:
    case SectionEnd::input_stopped:
        return fail_section(input_stopped(msg::no_end));
    case SectionEnd::bad_character:
        complain(msg::invalid_character(path_, event.line));
        return fail_section(Status::failed);
    case SectionEnd::padding_before_end:
        complain(msg::padding_before_end(path_, event.line));
        return fail_section(Status::failed);
    case SectionEnd::partial_group:
        complain(msg::partial_group(path_));
        return fail_section(Status::failed);
    }
    const bool closed = out_->close();
    out_.reset();
    if (!closed) {
        complain_write_failure(path_);
        return Status::failed;
    }
    return Status::ok;
}

// Opens the section's output and sets path_ for messages; -1 when the
// section may not or cannot be written.
int DecodeRun::open_output() {
    // The begin line's permission bits, never execute or special ones; the umask applies.
    const unsigned permissions = decoder_.section_mode().value_or(0666u) & 0666u;
    if (destination_.kind == Kind::names_from_begin_lines) return open_named_output(permissions);
    return open_typed_output(permissions);
}

// A name from the begin line, reduced to its last component, in the
// destination directory, opened once for the whole run. An existing regular
// file there is replaced by a new one; anything else there is refused.
int DecodeRun::open_named_output(unsigned permissions) {
    const std::string& prefix = destination_.path;
    const std::string_view name = decoder_.section_name();
    const bool too_long = decoder_.section_name_too_long();
    const std::string_view base = too_long ? name : last_component(name);
    path_ = prefix + std::string(base);
    if (too_long || base.empty() || base == "." || base == ".." || holds_control(base)) return -1;

    const auto slash = prefix.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : prefix.substr(0, slash + 1);
    const std::string leaf = path_.substr(slash == std::string::npos ? 0 : slash + 1);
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
int DecodeRun::open_typed_output(unsigned permissions) {
    path_ = destination_.path;
    if (typed_output_used_) return -1;
    typed_output_used_ = true;
    const int fd = destination_.kind == Kind::new_file ? create_new(AT_FDCWD, path_, permissions)
                   : destination_.kind == Kind::device ? open_device(path_)
                                                       : STDOUT_FILENO;
    if (fd == STDOUT_FILENO && same_regular_file(fd, input_fd_)) return -1;
    return fd;
}

// Ends a section that failed: what was decoded is written out and closed.
Status DecodeRun::fail_section(Status status) {
    // A failed write, or a break that cut one short, has been reported already.
    const bool reported = out_->failed() || break_requested();
    const bool closed = out_->close();
    out_.reset();
    if (!closed && !reported) complain(msg::error_writing(path_));
    return status;
}

} // namespace

Status decode_input(Decoder& decoder, int input_fd, const std::string& input_name,
                    const Destination& destination) {
    return DecodeRun(decoder, input_fd, input_name, destination).run();
}

} // namespace tarnwick
