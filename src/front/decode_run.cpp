#include "decode_run.hpp"

#include "files.hpp"
#include "names.hpp"
#include "signals.hpp"
#include "writer.hpp"

#include <array>
#include <fcntl.h>
#include <map>
#include <optional>
#include <set>
#include <unistd.h>
#include <vector>

namespace tarnwick {
namespace {

using Kind = Destination::Kind;

// The least room asked of the writer for each call of the decoder: a whole
// data line, so that the decoder writes straight into it. The writer gives
// all its free room, so that runs of lines are decoded in one call.
constexpr std::size_t decode_room = 63;

// How a section went for the run: written whole, broken (reported, and
// the run goes on with the next section), or the end of the run (a read
// error, a write error or a break, reported).
enum class Outcome { whole, broken, stop };

class DecodeRun {
  public:
    DecodeRun(Decoder& decoder, int input_fd, const std::string& input_name,
              const Destination& destination)
        : decoder_(decoder), input_id_(file_id(input_fd)), input_name_(input_name),
          destination_(destination) {}
    ~DecodeRun() {
        if (dir_fd_ >= 0) close(dir_fd_);
    }
    DecodeRun(const DecodeRun&) = delete;
    DecodeRun& operator=(const DecodeRun&) = delete;

    Status run();

  private:
    Outcome section();
    Outcome section_end(const Event& event);
    Outcome complete_section(const Event& event);
    Outcome broken(std::string_view message);
    Outcome close_broken(std::string_view message);
    Outcome stop_section();
    Outcome skip_section();
    bool input_stopped() const;
    Status report_stop();
    int open_output();
    int open_named_output(unsigned permissions);
    int open_typed_output(unsigned permissions);
    std::optional<std::string> free_name(const std::string& leaf);
    bool close_output();

    Decoder& decoder_;
    const std::optional<FileId> input_id_;
    const std::string& input_name_;
    const Destination& destination_;
    int dir_fd_ = -1;                        // the directory that names from begin lines go into
    std::set<FileId> written_;               // every file this run has written
    std::map<std::string, unsigned> suffix_; // the last NAME.N this run took, by NAME
    bool typed_output_used_ = false;
    std::optional<Writer> out_;
    std::string path_;                  // the current section's output path
    bool broken_ = false;               // a section so far was broken or had a checksum mismatch
    std::vector<std::uint8_t> skipped_; // the bytes of a section that is not written
};

Status DecodeRun::run() {
    bool found = false;
    std::array<std::uint8_t, 1> unused; // no bytes come between sections
    for (;;) {
        const Event event = decoder_.next(unused);
        if (break_requested()) return report_stop();
        if (event.kind == Event::Kind::finished) {
            if (decoder_.input_state() != InputState::ended) return report_stop();
            if (found) return broken_ ? Status::failed : Status::ok;
            complain(msg::no_begin);
            return Status::failed;
        }
        // Between sections the decoder gives only the start of the next one.
        found = true;
        if (section() == Outcome::stop) return Status::failed;
    }
}

// A break or a read error has stopped the input.
bool DecodeRun::input_stopped() const {
    return break_requested() || decoder_.input_state() == InputState::interrupted ||
           decoder_.input_state() == InputState::failed;
}

// Reports why the input stopped: a break or a read error.
Status DecodeRun::report_stop() {
    if (break_requested() || decoder_.input_state() == InputState::interrupted)
        complain(msg::on_break);
    else
        complain(msg::error_reading(input_name_));
    return Status::failed;
}

// One section, from its begin line to its end: the bytes go into the
// output as they come, and each checksum mismatch is told.
Outcome DecodeRun::section() {
    const int fd = open_output();
    if (fd < 0) {
        if (break_requested()) {
            complain(msg::on_break);
            return Outcome::stop;
        }
        complain(msg::cant_open_output(path_));
        broken_ = true;
        return skip_section();
    }
    out_.emplace(fd);
    for (;;) {
        const auto room = out_->room(decode_room);
        const Event event =
            decoder_.next({reinterpret_cast<std::uint8_t*>(room.data()), room.size()});
        if (event.kind == Event::Kind::data) out_->commit(event.bytes);
        if (break_requested()) return stop_section();
        switch (event.kind) {
        case Event::Kind::data:
            if (out_->failed()) {
                complain_write_failure(path_);
                close_output();
                return Outcome::stop;
            }
            break;
        case Event::Kind::mismatch:
            complain(msg::checksum_mismatch(path_, event.line));
            broken_ = true;
            break;
        case Event::Kind::section_end:
            return section_end(event);
        case Event::Kind::section:
        case Event::Kind::finished:
            return broken(msg::input_ended);
        }
    }
}

Outcome DecodeRun::section_end(const Event& event) {
    if (event.end == SectionEnd::input_ended || event.end == SectionEnd::input_stopped)
        return broken(msg::input_ended);
    if (decoder_.input_state() == InputState::failed) {
        // A read error met after the data (reading the size line, or reading
        // ahead) is said first: the write-out and the checks after it may
        // fail too, and are said after it.
        complain(msg::error_reading(input_name_));
        complete_section(event);
        return Outcome::stop;
    }
    if (input_stopped()) return stop_section();
    return complete_section(event);
}

// Writes out a section whose data are complete and reports how it ended.
Outcome DecodeRun::complete_section(const Event& event) {
    // The data are complete: written out before the lines after them count.
    if (!out_->flush()) {
        complain_write_failure(path_);
        close_output();
        return Outcome::stop;
    }
    switch (event.end) {
    case SectionEnd::verified:
    case SectionEnd::no_size_line:
        break;
    case SectionEnd::wrong_size:
        return close_broken(msg::size_mismatch(event.expected_size, decoder_.section_size()));
    case SectionEnd::no_end_line:
    case SectionEnd::input_ended:
    case SectionEnd::input_stopped:
        return close_broken(msg::no_end);
    case SectionEnd::bad_character:
        return close_broken(msg::invalid_character(path_, event.line));
    case SectionEnd::padding_before_end:
        return close_broken(msg::padding_before_end(path_, event.line));
    case SectionEnd::partial_group:
        return close_broken(msg::partial_group(path_));
    }
    const bool closed = out_->close();
    out_.reset();
    if (!closed) {
        complain_write_failure(path_);
        return Outcome::stop;
    }
    return Outcome::whole;
}

// Ends a broken section: what was decoded stays on disk. A break or a read
// error behind it ends the run, reported as such; else `message` is said
// and the run goes on.
Outcome DecodeRun::broken(std::string_view message) {
    return input_stopped() ? stop_section() : close_broken(message);
}

// Says why a section is broken and writes out what it decoded.
Outcome DecodeRun::close_broken(std::string_view message) {
    complain(message);
    broken_ = true;
    return close_output() ? Outcome::broken : Outcome::stop;
}

// Ends the run within a section that a break or a read error stopped.
Outcome DecodeRun::stop_section() {
    report_stop();
    close_output();
    return Outcome::stop;
}

// Reads through a section that has no output, saying nothing more of it.
Outcome DecodeRun::skip_section() {
    skipped_.resize(64 * 1024);
    for (;;) {
        const Event event = decoder_.next(skipped_);
        if (break_requested() ||
            (event.kind == Event::Kind::section_end && event.end == SectionEnd::input_stopped)) {
            report_stop();
            return Outcome::stop;
        }
        if (event.kind == Event::Kind::section_end || event.kind == Event::Kind::finished)
            return Outcome::broken;
    }
}

// Opens the section's output and sets path_ for messages; -1 when the
// section may not or cannot be written.
int DecodeRun::open_output() {
    // The begin line's permission bits, never execute or special ones; the umask applies.
    const unsigned permissions = decoder_.section_mode() & 0666u;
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

    std::string leaf_now = leaf;
    const Entry entry = probe_entry(dir_fd_, leaf);
    if (entry.kind == Entry::Kind::other) return -1;
    if (entry.kind == Entry::Kind::regular && written_.contains(entry.id)) {
        // An earlier section of this run wrote it: the first free NAME.N.
        const auto free = free_name(leaf);
        if (!free) return -1;
        path_ += free->substr(leaf.size());
        leaf_now = *free;
    } else if (entry.kind == Entry::Kind::regular &&
               (entry.id == input_id_ || !remove_entry(dir_fd_, leaf))) {
        return -1;
    }
    const int fd = create_new(dir_fd_, leaf_now, permissions);
    if (const auto id = fd >= 0 ? file_id(fd) : std::nullopt) written_.insert(*id);
    return fd;
}

// The first NAME.1, NAME.2, ... that names nothing in the directory,
// searched from the last one this run took for NAME; nothing when none is
// found within a bound (the names are too long, or the directory unreadable).
std::optional<std::string> DecodeRun::free_name(const std::string& leaf) {
    unsigned& last = suffix_[leaf];
    for (unsigned tries = 0; tries < 10'000; ++tries) {
        const std::string name = leaf + "." + std::to_string(++last);
        if (probe_entry(dir_fd_, name).kind == Entry::Kind::missing) return name;
    }
    return std::nullopt;
}

// The destination typed as TO: one section only, created anew when it is a
// file (one that is the input has been refused before the run).
int DecodeRun::open_typed_output(unsigned permissions) {
    path_ = destination_.path;
    if (typed_output_used_) return -1;
    typed_output_used_ = true;
    return destination_.kind == Kind::new_file ? create_new(AT_FDCWD, path_, permissions)
           : destination_.kind == Kind::device ? open_device(path_)
                                               : STDOUT_FILENO;
}

// Writes out what a broken section decoded and closes its output; false
// after a write error, which is reported here unless it was already.
bool DecodeRun::close_output() {
    // A failed write, or a break that cut one short, has been reported already.
    const bool reported = out_->failed() || break_requested();
    const bool closed = out_->close();
    out_.reset();
    if (!closed && !reported) complain(msg::error_writing(path_));
    return closed;
}

} // namespace

Status decode_input(Decoder& decoder, int input_fd, const std::string& input_name,
                    const Destination& destination) {
    return DecodeRun(decoder, input_fd, input_name, destination).run();
}

} // namespace tarnwick
