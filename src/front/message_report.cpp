#include "message_report.hpp"

#include "end_texts.hpp"
#include "files.hpp"
#include "signals.hpp"

namespace tarnwick {

void MessageReport::tell(const Finding& f) {
    using K = Finding::Kind;
    switch (f.kind) {
    case K::section:
        ++sections_;
        path_ = f.path;
        in_section_ = true;
        damage_ = {};
        break;
    case K::replaces_file: // decoding says nothing of the output's notes
    case K::keeps_file:
    case K::directory_unwritable:
    case K::names_forgotten:
        break;
    case K::unwritable:
        tell_unwritable(f);
        break;
    case K::mismatch:
        complain(msg::checksum_mismatch(f.path, f.line));
        damage_ = msg::not_whole::mismatch;
        break;
    case K::repaired:
        complain(msg::repaired(f.path, f.line));
        in_section_ = false;
        break;
    case K::beyond_repair:
        complain(msg::beyond_repair(f.path, f.line, f.first));
        if (damage_.empty()) damage_ = msg::not_whole::beyond_repair;
        break;
    case K::repair_needs_file:
        complain(msg::repair_needs_file(f.path));
        break;
    case K::ended:
        path_ = f.path;
        in_section_ = false;
        if (f.damaged) {
            // A MIME part: said as such, and left out of the summary of
            // sections not whole, as the mail's other faults are.
            complain(msg::mime_bad_base64(f.path));
            break;
        }
        const EndText& text = end_text_of(f.end);
        if (text.message) complain(text.message(f));
        if (!text.summary_word.empty()) {
            not_whole(text.summary_word);
        } else if (!damage_.empty()) {
            not_whole(damage_);
        }
        break;
    }
}

// The message, and the lines that say why: the same reason (a directory
// that cannot be opened, say) once for the run.
void MessageReport::tell_unwritable(const Finding& f) {
    complain(msg::cant_open_output(f.path));
    if (f.failure && f.failure->error != 0)
        say_once(msg::reason(f.failure->path, error_text(f.failure->error)));
    if (f.failure && f.failure->typed_file_taken) say_once(msg::typed_file_takes_one(f.path));
    path_ = f.path;
    not_whole(msg::not_whole::not_written);
    in_section_ = false;
}

void MessageReport::say_once(const std::string& line) {
    if (said_.insert(line).second) complain(line);
}

void MessageReport::not_whole(std::string_view why) {
    if (not_whole_++ >= static_cast<std::int64_t>(msg::summary_named_max)) return;
    if (!named_.empty()) named_ += ", ";
    named_ += msg::summary_entry(path_, why);
}

Status MessageReport::finish(Status status) {
    // A section that a read or write error stopped in is not whole either.
    if (in_section_) not_whole(msg::not_whole::stopped);
    in_section_ = false;
    if (status == Status::failed && not_whole_ > 0 && !break_requested())
        complain(msg::not_whole_summary(not_whole_, sections_, named_));
    return status;
}

} // namespace tarnwick
