#include "decode_run.hpp"

#include "files.hpp"
#include "list_report.hpp"
#include "message_report.hpp"
#include "names.hpp"
#include "output.hpp"
#include "signals.hpp"

#include <array>
#include <map>
#include <optional>
#include <set>

namespace tarnwick {
namespace {

using Kind = Destination::Kind;

// The least room asked of the writer for each call of the decoder: a whole
// data line, so that the decoder writes straight into it. The writer gives
// all its free room, so that runs of lines are decoded in one call.
constexpr std::size_t decode_room = Decoder::line_bytes_max;

// How a section went for the run: written whole, broken (reported, and
// the run goes on with the next section), or the end of the run (a read
// error, a write error or a break, reported).
enum class Outcome { whole, broken, stop };

// Whether a run writes what it decodes, or reads and checks it only.
enum class Keep { bytes, nothing };

class DecodeRun {
  public:
    DecodeRun(Decoder& decoder, int input_fd, const std::string& input_name,
              const Destination& destination, Report& report, Keep keep)
        : decoder_(decoder), input_id_(file_id(input_fd)), input_name_(input_name),
          destination_(destination), report_(report), keep_(keep) {}
    Status run();

  private:
    Outcome section();
    Outcome section_end(const Event& event);
    Outcome complete_section(const Event& event);
    Outcome broken(SectionEnd end);
    Outcome close_broken(const Event& end);
    Outcome stop_section();
    Outcome skip_section();
    Event next_into(Output& out);
    bool input_stopped() const;
    Status report_stop();
    int open_output();
    int open_named_output(unsigned permissions);
    int open_typed_output(unsigned permissions);
    std::optional<std::string> free_name(const std::string& leaf);
    Entry probe(const std::string& leaf) const;
    bool replace(const std::string& leaf);
    int create(const std::string& leaf, unsigned permissions);
    bool close_output();
    void tell(Finding finding);

    Decoder& decoder_;
    const std::optional<FileId> input_id_;
    const std::string& input_name_;
    const Destination& destination_;
    Report& report_;
    const Keep keep_;
    OwnedFd dir_fd_;                // the directory that names from begin lines go into
    OwnedFd device_fd_;             // a FIFO or device typed as TO, open for every section
    std::set<FileId> written_;      // every file this run has written
    std::set<std::string> claimed_; // every name a run that keeps nothing would have written
    std::map<std::string, unsigned> suffix_; // the last NAME.N this run took, by NAME
    bool typed_output_used_ = false;
    std::optional<Output> out_;
    std::string path_;    // the current section's output path
    bool broken_ = false; // a section so far was broken or had a checksum mismatch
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
    tell({.kind = Finding::Kind::section});
    if (fd < 0 && fd != Output::nowhere) {
        if (break_requested()) {
            complain(msg::on_break);
            return Outcome::stop;
        }
        tell({.kind = Finding::Kind::unwritable});
        broken_ = true;
        return skip_section();
    }
    out_.emplace(fd);
    for (;;) {
        const Event event = next_into(*out_);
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
            // The mismatch comes right after the bytes of its line.
            tell({.kind = Finding::Kind::mismatch, .line = event.line, .first = event.offset});
            broken_ = true;
            break;
        case Event::Kind::section_end:
            return section_end(event);
        case Event::Kind::section:
        case Event::Kind::finished:
            return broken(SectionEnd::input_ended);
        }
    }
}

Outcome DecodeRun::section_end(const Event& event) {
    if (event.end == SectionEnd::input_ended || event.end == SectionEnd::input_stopped)
        return broken(event.end);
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
    if (!is_whole(event.end, 0)) return close_broken(event);
    const bool closed = out_->close();
    out_.reset();
    if (!closed) {
        complain_write_failure(path_);
        return Outcome::stop;
    }
    tell({.kind = Finding::Kind::ended, .end = event.end});
    return Outcome::whole;
}

// Ends a broken section: what was decoded stays on disk. A break or a read
// error behind it ends the run, reported as such; else the fault is told
// and the run goes on.
Outcome DecodeRun::broken(SectionEnd end) {
    Event event{Event::Kind::section_end};
    event.end = end;
    return input_stopped() ? stop_section() : close_broken(event);
}

// Tells why a section is broken and writes out what it decoded.
Outcome DecodeRun::close_broken(const Event& end) {
    tell({.kind = Finding::Kind::ended, .end = end.end, .line = end.line});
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
    Output nowhere(Output::nowhere);
    for (;;) {
        const Event event = next_into(nowhere);
        if (break_requested() ||
            (event.kind == Event::Kind::section_end && event.end == SectionEnd::input_stopped)) {
            report_stop();
            return Outcome::stop;
        }
        if (event.kind == Event::Kind::section_end || event.kind == Event::Kind::finished)
            return Outcome::broken;
    }
}

// The decoder's next event, its bytes decoded into the room of `out` (the
// caller commits them).
Event DecodeRun::next_into(Output& out) {
    const auto room = out.room(decode_room);
    return decoder_.next({reinterpret_cast<std::uint8_t*>(room.data()), room.size()});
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
    if (dir_fd_.get() < 0) dir_fd_.reset(open_directory(dir));
    if (dir_fd_.get() < 0) return -1;

    std::string leaf_now = leaf;
    const Entry entry = probe(leaf);
    if (entry.kind == Entry::Kind::other) return -1;
    if (entry.kind == Entry::Kind::regular &&
        (claimed_.contains(leaf) || written_.contains(entry.id))) {
        // An earlier section of this run wrote it: the first free NAME.N.
        const auto free = free_name(leaf);
        if (!free) return -1;
        path_ += free->substr(leaf.size());
        leaf_now = *free;
    } else if (entry.kind == Entry::Kind::regular && (entry.id == input_id_ || !replace(leaf))) {
        return -1;
    }
    return create(leaf_now, permissions);
}

// The first NAME.1, NAME.2, ... that names nothing in the directory,
// searched from the last one this run took for NAME; nothing when none is
// found within a bound (the names are too long, or the directory unreadable).
std::optional<std::string> DecodeRun::free_name(const std::string& leaf) {
    unsigned& last = suffix_[leaf];
    for (unsigned tries = 0; tries < 10'000; ++tries) {
        const std::string name = leaf + "." + std::to_string(++last);
        if (probe(name).kind == Entry::Kind::missing) return name;
    }
    return std::nullopt;
}

// The file operations on a name in the destination directory. A run that
// keeps nothing sees the directory as the run that writes would: each name
// it claims stands as a file this run wrote, and nothing is changed.
Entry DecodeRun::probe(const std::string& leaf) const {
    if (claimed_.contains(leaf)) return {Entry::Kind::regular, {}};
    return probe_entry(dir_fd_.get(), leaf);
}

bool DecodeRun::replace(const std::string& leaf) {
    return keep_ == Keep::nothing || remove_entry(dir_fd_.get(), leaf);
}

int DecodeRun::create(const std::string& leaf, unsigned permissions) {
    if (keep_ == Keep::nothing) {
        claimed_.insert(leaf);
        return Output::nowhere;
    }
    const int fd = create_new(dir_fd_.get(), leaf, permissions);
    if (const auto id = fd >= 0 ? file_id(fd) : std::nullopt) written_.insert(*id);
    return fd;
}

// The destination typed as TO: a FIFO or a device takes every section; a
// file, created anew, or standard output one section only (one that is the
// input has been refused before the run).
int DecodeRun::open_typed_output(unsigned permissions) {
    path_ = destination_.path;
    if (destination_.kind == Kind::device) {
        // Opened once, so that a FIFO's reader sees every section in one
        // stream; each section writes through a descriptor of its own.
        if (device_fd_.get() < 0)
            device_fd_.reset(open_typed_destination(destination_, permissions));
        return device_fd_.get() < 0 ? -1 : duplicate(device_fd_.get());
    }
    if (typed_output_used_) return -1;
    typed_output_used_ = true;
    return open_typed_destination(destination_, permissions);
}

// Tells a finding of the current section, with what every finding carries.
void DecodeRun::tell(Finding finding) {
    finding.section_kind = decoder_.section_kind();
    finding.mode = decoder_.section_mode();
    finding.path = path_;
    finding.bytes = decoder_.section_size();
    finding.last = finding.bytes - 1;
    finding.expected = decoder_.size_line_number();
    report_.tell(finding);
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
