#include "decode_run.hpp"

#include "files.hpp"
#include "list_report.hpp"
#include "message_report.hpp"
#include "names.hpp"
#include "output.hpp"
#include "signals.hpp"

#include <array>
#include <fcntl.h>
#include <optional>
#include <set>
#include <unistd.h>

namespace tarnwick {
namespace {

using Kind = Destination::Kind;

// Whether a run writes what it decodes, or reads and checks it only.
enum class Keep { bytes, nothing };

class DecodeRun {
  public:
    DecodeRun(Decoder& decoder, int input_fd, const std::string& input_name,
              const Destination& destination, Report& report, Keep keep)
        : decoder_(decoder), input_fd_(input_fd), input_id_(file_id(input_fd)),
          input_name_(input_name), destination_(destination), report_(report), keep_(keep) {}
    ~DecodeRun() {
        if (dir_fd_ >= 0) close(dir_fd_);
        if (device_fd_ >= 0) close(device_fd_);
    }
    DecodeRun(const DecodeRun&) = delete;
    DecodeRun& operator=(const DecodeRun&) = delete;

    Status run();

  private:
    Status section();
    Status section_end(const Event& event);
    Status input_stopped(std::optional<Finding::Kind> ended);
    int open_output(const BeginLine& begin);
    int open_named_output(const BeginLine& begin, unsigned permissions);
    int open_typed_output(unsigned permissions);
    int open_device_output();
    Entry probe(const std::string& leaf) const;
    bool replace(const std::string& leaf);
    int create(const std::string& leaf, unsigned permissions);
    bool taken(const Entry& entry, const std::string& leaf) const {
        return entry.id == input_id_ || written_.contains(entry.id) || claimed_.contains(leaf);
    }
    Status fail_section(Status status);
    void tell(Finding::Kind kind, std::int64_t line = 0, std::int64_t expected = 0);

    Decoder& decoder_;
    const int input_fd_;
    const std::optional<FileId> input_id_;
    const std::string& input_name_;
    const Destination& destination_;
    Report& report_;
    const Keep keep_;
    int dir_fd_ = -1;               // the directory that names from begin lines go into
    int device_fd_ = -1;            // a FIFO or device typed as TO, open for every section
    std::set<FileId> written_;      // every file this run has written
    std::set<std::string> claimed_; // every name a run that keeps nothing would have written
    bool typed_output_used_ = false;
    std::optional<Output> out_;
    std::string path_; // the current section's output path
    bool mismatch_ = false;
    std::int64_t line_start_ = 0; // the section's bytes before the last data line
};

Status DecodeRun::run() {
    bool found = false;
    std::array<std::uint8_t, Decoder::min_buffer> unused; // no bytes come between sections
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
// plain end, `ended` as the section's fault, or no fault when there is none.
Status DecodeRun::input_stopped(std::optional<Finding::Kind> ended) {
    if (break_requested() || decoder_.input_state() == InputState::interrupted) {
        complain(msg::on_break);
        return Status::failed;
    }
    if (decoder_.input_state() == InputState::failed) {
        complain(msg::error_reading(input_name_));
        return Status::failed;
    }
    if (!ended) return Status::ok;
    tell(*ended);
    return Status::failed;
}

void DecodeRun::tell(Finding::Kind kind, std::int64_t line, std::int64_t expected) {
    const std::int64_t bytes = decoder_.section_size();
    report_.tell({kind, path_, bytes, line, line_start_, bytes - 1, expected});
}

// One section, from its begin line to its end: the bytes go into the
// output as they come, and each checksum mismatch is told.
Status DecodeRun::section() {
    const int fd = open_output(decoder_.begin_line());
    tell(Finding::Kind::section);
    if (fd < 0 && fd != Output::nowhere) {
        if (break_requested()) {
            complain(msg::on_break);
        } else {
            tell(Finding::Kind::unwritable);
        }
        return Status::failed;
    }
    out_.emplace(fd);
    for (;;) {
        const auto room = out_->room(Decoder::min_buffer);
        const Event event =
            decoder_.next({reinterpret_cast<std::uint8_t*>(room.data()), room.size()});
        if (event.kind == Event::Kind::data) {
            out_->commit(event.bytes);
            line_start_ = decoder_.section_size() - static_cast<std::int64_t>(event.bytes);
        }
        if (break_requested()) return fail_section(input_stopped({}));
        switch (event.kind) {
        case Event::Kind::data:
            if (out_->failed()) {
                complain_write_failure(path_);
                return fail_section(Status::failed);
            }
            break;
        case Event::Kind::mismatch:
            // The mismatch comes right after the bytes of its line.
            tell(Finding::Kind::mismatch, event.line);
            mismatch_ = true;
            break;
        case Event::Kind::section_end:
            return section_end(event);
        case Event::Kind::section:
        case Event::Kind::finished:
            return fail_section(input_stopped(Finding::Kind::cut));
        }
    }
}

Status DecodeRun::section_end(const Event& event) {
    if (event.end == SectionEnd::input_ended || event.end == SectionEnd::input_stopped)
        return fail_section(input_stopped(Finding::Kind::cut));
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
        tell(Finding::Kind::wrong_size, 0, event.expected_size);
        return fail_section(Status::failed);
    case SectionEnd::no_end_line:
    case SectionEnd::input_ended:
    case SectionEnd::input_stopped:
        return fail_section(input_stopped(Finding::Kind::no_end));
    case SectionEnd::bad_character:
        tell(Finding::Kind::bad_character, event.line);
        return fail_section(Status::failed);
    case SectionEnd::padding_before_end:
        tell(Finding::Kind::padding_before_end, event.line);
        return fail_section(Status::failed);
    case SectionEnd::partial_group:
        tell(Finding::Kind::partial_group);
        return fail_section(Status::failed);
    }
    const bool closed = out_->close();
    out_.reset();
    if (!closed) {
        complain_write_failure(path_);
        return Status::failed;
    }
    tell(Finding::Kind::passed);
    return Status::ok;
}

// Opens the section's output and sets path_ for messages; -1 when the
// section may not or cannot be written.
int DecodeRun::open_output(const BeginLine& begin) {
    // The begin line's permission bits, never execute or special ones; the umask applies.
    const unsigned permissions = begin.mode().value_or(0666u) & 0666u;
    if (destination_.kind == Kind::names_from_begin_lines)
        return open_named_output(begin, permissions);
    return open_typed_output(permissions);
}

// A name from the begin line, reduced to its last component, in the
// destination directory, opened once for the whole run. An existing regular
// file there is replaced by a new one; anything else there is refused.
int DecodeRun::open_named_output(const BeginLine& begin, unsigned permissions) {
    const std::string& prefix = destination_.path;
    const std::string_view name = begin.name();
    const std::string_view base = begin.name_too_long() ? name : last_component(name);
    path_ = prefix + std::string(base);
    if (begin.name_too_long() || base.empty() || base == "." || base == ".." || holds_control(base))
        return -1;

    const auto slash = prefix.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : prefix.substr(0, slash + 1);
    const std::string leaf = path_.substr(slash == std::string::npos ? 0 : slash + 1);
    if (dir_fd_ < 0) dir_fd_ = open_directory(dir);
    if (dir_fd_ < 0) return -1;

    const Entry entry = probe(leaf);
    if (entry.kind == Entry::Kind::other) return -1;
    if (entry.kind == Entry::Kind::regular && (taken(entry, leaf) || !replace(leaf))) return -1;
    return create(leaf, permissions);
}

// The file operations on a name in the destination directory. A run that
// keeps nothing sees the directory as the run that writes would: each name
// it claims stands as a file this run wrote, and nothing is changed.
Entry DecodeRun::probe(const std::string& leaf) const {
    if (claimed_.contains(leaf)) return {Entry::Kind::regular, {}};
    return probe_entry(dir_fd_, leaf);
}

bool DecodeRun::replace(const std::string& leaf) {
    return keep_ == Keep::nothing || remove_entry(dir_fd_, leaf);
}

int DecodeRun::create(const std::string& leaf, unsigned permissions) {
    if (keep_ == Keep::nothing) {
        claimed_.insert(leaf);
        return Output::nowhere;
    }
    const int fd = create_new(dir_fd_, leaf, permissions);
    if (const auto id = fd >= 0 ? file_id(fd) : std::nullopt) written_.insert(*id);
    return fd;
}

// The destination typed as TO: a FIFO or a device takes every section; a
// file, created anew, or standard output one section only, never the input.
int DecodeRun::open_typed_output(unsigned permissions) {
    path_ = destination_.path;
    if (destination_.kind == Kind::device) return open_device_output();
    if (typed_output_used_) return -1;
    typed_output_used_ = true;
    const int fd = destination_.kind == Kind::new_file ? create_new(AT_FDCWD, path_, permissions)
                                                       : STDOUT_FILENO;
    if (fd == STDOUT_FILENO && same_regular_file(fd, input_fd_)) return -1;
    return fd;
}

// The FIFO or device, opened once, so that a FIFO's reader sees every
// section in one stream; each section writes through a descriptor of its own.
int DecodeRun::open_device_output() {
    if (device_fd_ < 0) device_fd_ = open_device(path_);
    return device_fd_ < 0 ? -1 : duplicate(device_fd_);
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
    MessageReport messages;
    return DecodeRun(decoder, input_fd, input_name, destination, messages, Keep::bytes).run();
}

Status list_input(Decoder& decoder, int input_fd, const std::string& input_name) {
    ListReport list(decoder);
    const Destination here; // names from begin lines, in the current directory
    const Status status = DecodeRun(decoder, input_fd, input_name, here, list, Keep::nothing).run();
    return list.finish(status);
}

} // namespace tarnwick
