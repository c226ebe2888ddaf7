#include "decode_run.hpp"

#include "files.hpp"
#include "list_report.hpp"
#include "message_report.hpp"
#include "output.hpp"
#include "section_outputs.hpp"
#include "signals.hpp"

#include <tarnwick/repair.hpp>

#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace tarnwick {
namespace {

// The least room asked of the writer for each call of the decoder: a whole
// data line, so that the decoder writes straight into it. The writer gives
// all its free room, so that runs of lines are decoded in one call.
constexpr std::size_t decode_room = Decoder::line_bytes_max;

// How a section went for the run: written whole, broken (reported, and
// the run goes on with the next section), or the end of the run (a read
// error, a write error or a break, reported).
enum class Outcome { whole, broken, stop };

std::vector<FileId> file_ids(std::span<const int> fds) {
    std::vector<FileId> ids;
    for (const int fd : fds)
        if (const auto id = file_id(fd)) ids.push_back(*id);
    return ids;
}

class DecodeRun {
  public:
    DecodeRun(Decoder& decoder, std::span<const int> input_fds, const std::string& input_name,
              const Destination& destination, Report& report, Keep keep, OnExisting on_existing,
              SideFiles* side)
        : decoder_(decoder), input_name_(input_name), report_(report),
          outputs_(destination, keep, on_existing, file_ids(input_fds)), side_(side), keep_(keep) {}
    Status run();

  private:
    Outcome section();
    Outcome section_end(const Event& event);
    std::optional<Outcome> repair(const Event& event);
    std::optional<Outcome> rebuild(const RepairShape& shape);
    std::optional<Outcome> tell_repair(const RepairResult& result, const RepairShape& shape);
    Outcome complete_section(const Event& event);
    Outcome broken(SectionEnd end);
    Outcome close_broken(const Event& end);
    Outcome stop_section();
    bool write_failed();
    void complain_output_failure();
    Outcome skip_section();
    Event next_into(Output& out);
    bool input_stopped() const;
    Status report_stop();
    int open_output();
    bool close_output();
    void tell(Finding finding);
    void tell_notes();

    Decoder& decoder_;
    const std::string& input_name_;
    Report& report_;
    SectionOutputs outputs_;
    SideFiles* side_;
    std::unique_ptr<Output> out_;
    std::string path_;           // the current section's output path
    OutputNotes notes_;          // what a listing tells of the current section's output
    OpenFailure failure_;        // why it could not be opened
    bool broken_ = false;        // a section so far was broken or had a checksum mismatch
    bool broken_before_ = false; // broken_ before the current section
    Keep keep_;
    ReceivedLines received_; // the current section's data lines, for repair
};

Status DecodeRun::run() {
    bool found = false;
    std::array<std::uint8_t, 1> unused; // no bytes come between sections
    if (side_) side_->attach(outputs_, report_);
    for (;;) {
        const Event event = decoder_.next(unused);
        if (break_requested()) return report_stop();
        if (event.kind == Event::Kind::finished) {
            if (decoder_.input_state() != InputState::ended) return report_stop();
            if (side_) {
                found = found || side_->found_any();
                broken_ = broken_ || side_->broken();
            }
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
    tell_notes();
    if (fd < 0 && fd != Output::nowhere) {
        if (break_requested()) {
            complain(msg::on_break);
            return Outcome::stop;
        }
        tell({.kind = Finding::Kind::unwritable, .failure = &failure_});
        broken_ = true;
        return skip_section();
    }
    out_ = std::make_unique<Output>(fd, WrittenCrc::kept);
    broken_before_ = broken_;
    received_.clear();
    for (;;) {
        const Event event = next_into(*out_);
        if (event.kind == Event::Kind::data) out_->commit(event.bytes);
        received_.take(event);
        if (break_requested()) return stop_section();
        switch (event.kind) {
        case Event::Kind::data:
            if (out_->failed()) {
                complain_output_failure();
                close_output();
                return Outcome::stop;
            }
            break;
        case Event::Kind::mismatch:
            if (write_failed()) return Outcome::stop;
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
    const bool cut = event.end == SectionEnd::input_ended || event.end == SectionEnd::input_stopped;
    if (cut && input_stopped()) return stop_section();
    if (!cut && decoder_.input_state() == InputState::failed) {
        // A read error met after the data (reading the size line, or reading
        // ahead) is said first: the write-out and the checks after it may
        // fail too, and are said after it.
        complain(msg::error_reading(input_name_));
        complete_section(event);
        return Outcome::stop;
    }
    if (input_stopped()) return stop_section();
    if (const auto repaired = repair(event)) return *repaired;
    return cut ? broken(event.end) : complete_section(event);
}

// The section's output as repair reads it back and writes it again.
class OutputFile final : public RepairFile {
  public:
    explicit OutputFile(Output& out) : out_(out) {}
    bool read(std::uint64_t offset, std::span<std::uint8_t> into) override {
        return out_.read_back(static_cast<std::int64_t>(offset),
                              {reinterpret_cast<char*>(into.data()), into.size()});
    }
    bool write(std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
        return out_.rewrite(static_cast<std::int64_t>(offset),
                            {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
    }
    bool resize(std::uint64_t size) override {
        return out_.resize(static_cast<std::int64_t>(size));
    }

  private:
    Output& out_;
};

// Checks the section against its repair lines, if it has any, and rebuilds
// what it lost: the outcome when the section was repaired or a write
// failed, nothing when it goes on as without repair lines (a beyond-repair
// section told so first). Only a regular file can be read back and written
// again; LIST keeps no bytes, and tells what the repair lines would rebuild
// judged by the lines' checksums and places alone.
std::optional<Outcome> DecodeRun::repair(const Event& event) {
    const std::string_view lines = decoder_.section_repair_lines();
    if (lines.empty()) return std::nullopt;
    const auto shape = repair_shape(lines);
    if (!shape) return std::nullopt;
    if (keep_ == Keep::nothing) {
        const RepairResult judged = repair_section(lines, received_, nullptr);
        if (judged.status == RepairResult::Status::whole && decoder_.section_whole())
            return std::nullopt;
        return tell_repair(judged, *shape);
    }
    if (is_whole(event.end, decoder_.section_mismatches()) || out_->rewritable())
        return rebuild(*shape);
    tell({.kind = Finding::Kind::repair_needs_file});
    return std::nullopt;
}

// Repairs the section's output in place, a block at a time; nothing is
// written unless the whole file comes back. A section that came through
// undamaged is judged by the CRC-32 of its bytes as written, so that its
// output is not read back.
std::optional<Outcome> DecodeRun::rebuild(const RepairShape& shape) {
    OutputFile file(*out_);
    const RepairResult result =
        repair_section(decoder_.section_repair_lines(), received_, &file, out_->written_crc());
    if (result.status == RepairResult::Status::file_failed) {
        if (!out_->failed()) {
            // Not open for reading (a file that standard output is), or
            // shortened by someone else meanwhile.
            if (!decoder_.section_whole()) tell({.kind = Finding::Kind::repair_needs_file});
            return std::nullopt;
        }
        complain_output_failure();
        close_output();
        return Outcome::stop;
    }
    if (result.status == RepairResult::Status::whole && decoder_.section_whole())
        return std::nullopt;
    return tell_repair(result, shape);
}

// Tells how the repair went: a section repaired is whole (its output
// closed), one beyond repair goes on as without repair lines.
std::optional<Outcome> DecodeRun::tell_repair(const RepairResult& result,
                                              const RepairShape& shape) {
    using S = RepairResult::Status;
    if (result.status == S::beyond_repair) {
        tell({.kind = Finding::Kind::beyond_repair,
              .line = static_cast<std::int64_t>(result.lines_lost),
              .first = static_cast<std::int64_t>(result.parity_rows)});
        broken_ = true;
    }
    if (result.status != S::repaired && result.status != S::whole) return std::nullopt;
    if (!out_->close()) {
        complain_output_failure();
        out_.reset();
        return Outcome::stop;
    }
    out_.reset();
    tell({.kind = Finding::Kind::repaired,
          .line = static_cast<std::int64_t>(result.lines_rebuilt),
          .first = static_cast<std::int64_t>(shape.file_size)});
    broken_ = broken_before_;
    return Outcome::whole;
}

// Writes out a section whose data are complete and reports how it ended.
Outcome DecodeRun::complete_section(const Event& event) {
    // The data are complete: written out before the lines after them count.
    if (!out_->flush()) {
        complain_output_failure();
        close_output();
        return Outcome::stop;
    }
    if (!is_whole(event.end, 0)) return close_broken(event);
    if (!out_->close()) {
        complain_output_failure();
        out_.reset();
        return Outcome::stop;
    }
    out_.reset();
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
    if (write_failed()) return Outcome::stop;
    tell({.kind = Finding::Kind::ended, .end = end.end, .line = end.line});
    broken_ = true;
    return close_output() ? Outcome::broken : Outcome::stop;
}

// Whether a write of the section's output has failed (reported here, and
// the output closed): asked before anything else about the section is
// said, so that a write error that a thread met comes first, as it does
// when the writes are made in turn with the decoding.
bool DecodeRun::write_failed() {
    if (out_->settle()) return false;
    complain_output_failure();
    close_output();
    return true;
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
    SectionOutput opened = outputs_.open(decoder_.section_name(), decoder_.section_name_too_long(),
                                         decoder_.section_mode());
    path_ = std::move(opened.path);
    notes_ = opened.notes;
    failure_ = std::move(opened.failure);
    return opened.fd;
}

void DecodeRun::tell_notes() {
    using K = Finding::Kind;
    if (notes_.existing)
        tell({.kind = *notes_.existing == OnExisting::replace ? K::replaces_file : K::keeps_file});
    if (notes_.directory_unwritable) tell({.kind = K::directory_unwritable});
    if (notes_.names_forgotten) tell({.kind = K::names_forgotten});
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
    if (!closed && !reported) complain_output_failure();
    out_.reset();
    return closed;
}

// Reports the first failed write or close of the current output, and why.
void DecodeRun::complain_output_failure() {
    complain_write_failure(path_, out_->error());
}

} // namespace

Status decode_input(Decoder& decoder, std::span<const int> input_fds, const std::string& input_name,
                    const Destination& destination, OnExisting on_existing, SideFiles* side) {
    MessageReport messages;
    return messages.finish(DecodeRun(decoder, input_fds, input_name, destination, messages,
                                     Keep::bytes, on_existing, side)
                               .run());
}

Status list_input(Decoder& decoder, std::span<const int> input_fds, const std::string& input_name,
                  OnExisting on_existing, SideFiles* side) {
    ListReport list(decoder);
    const Destination here; // names from begin lines, in the current directory
    const Status status =
        DecodeRun(decoder, input_fds, input_name, here, list, Keep::nothing, on_existing, side)
            .run();
    return list.finish(status);
}

} // namespace tarnwick
