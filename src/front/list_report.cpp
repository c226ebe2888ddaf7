#include "list_report.hpp"

#include "end_texts.hpp"
#include "files.hpp"
#include "list_texts.hpp"
#include "names.hpp"
#include "section_outputs.hpp"
#include "signals.hpp"

#include <unistd.h>

#include <utility>

namespace tarnwick {
namespace {

std::string pad_right(std::string_view text, std::size_t width) {
    std::string padded(text);
    if (padded.size() < width) padded.append(width - padded.size(), ' ');
    return padded;
}
std::string pad_left(std::string_view text, std::size_t width) {
    std::string padded(text);
    if (padded.size() < width) padded.insert(0, width - padded.size(), ' ');
    return padded;
}

// The begin line's mode in octal, at least four digits.
std::string octal_mode(unsigned mode) {
    std::string digits;
    unsigned m = mode;
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + (m & 7u)));
        m >>= 3;
    } while (m != 0 || digits.size() < 4);
    return digits;
}

} // namespace

void ListReport::tell(const Finding& f) {
    using K = Finding::Kind;
    namespace t = list_text;
    switch (f.kind) {
    case K::section:
        begin_row(f);
        return;
    case K::replaces_file:
        output_details_ += t::replaces_file;
        return;
    case K::keeps_file:
        output_details_ += t::keeps_file(printable(f.path));
        return;
    case K::directory_unwritable:
        output_details_ += t::directory_unwritable;
        return;
    case K::names_forgotten:
        output_details_ += t::names_forgotten(SectionOutputs::names_remembered_max);
        return;
    case K::mismatch:
        details_ += t::bad_line(f.line, f.first, f.last);
        mismatched_ = true;
        return;
    case K::unwritable:
        end_row(t::no_name, 0, f.path); // nothing would be written
        return;
    case K::repaired: // what the repair lines would rebuild; the file's size
        tell_other_text();
        details_ += t::rebuilds(f.line);
        end_row(t::repaired, f.first, f.path);
        return;
    case K::beyond_repair:
        repair_details_ = t::beyond_repair(f.line, f.first);
        return;
    case K::repair_needs_file: // LIST writes no file
        return;
    case K::ended:
        break;
    }
    if (f.damaged) {
        // A MIME part whose base64 had a character outside the alphabet or
        // ended inside a group: its data is broken, as a section's is.
        end_row(t::bad_data, f.bytes, f.path);
        return;
    }
    tell_other_text();
    const EndText& text = end_text_of(f.end);
    if (text.detail) details_ += text.detail(f);
    details_ += std::exchange(repair_details_, {});
    const bool mismatch = mismatched_ && is_whole(f.end, 0);
    end_row(mismatch ? t::mismatch : text.list_word, f.bytes, f.path);
}

// The runs of other text that the section skipped, after its mismatches.
void ListReport::tell_other_text() {
    const auto runs = decoder_.section_other_text();
    for (const OtherText& run : runs)
        details_ += list_text::other_text(run.first_line, run.last_line);
    const auto more = decoder_.section_other_text_runs() - static_cast<std::int64_t>(runs.size());
    if (more > 0) details_ += list_text::more_other_text(more);
}

void ListReport::begin_row(const Finding& f) {
    kind_ = f.mime                                  ? list_text::mime
            : f.section_kind == SectionKind::base64 ? list_text::base64
                                                    : list_text::uuencode;
    mode_ = octal_mode(f.mode);
    details_.clear();
    output_details_.clear();
    repair_details_.clear();
    mismatched_ = false;
}

// The name is the one the output has by the section's end.
void ListReport::end_row(std::string_view word, std::int64_t bytes, std::string_view path) {
    namespace t = list_text;
    std::string row = pad_right(word, t::word_width) + std::string(t::gap) +
                      pad_right(kind_, t::kind_width) + std::string(t::gap) +
                      pad_left(mode_, t::mode_width) + std::string(t::gap) +
                      pad_left(std::to_string(bytes), t::bytes_width);
    if (!path.empty()) row += std::string(t::gap) + printable(path);
    row += "\n" + details_ + output_details_;
    ++sections_;
    bytes_ += bytes;
    if (word != t::ok && word != t::repaired) ++not_ok_; // repaired: the file comes back whole
    write(row);
}

// Writes a line of the listing; after a failed write, nothing more.
void ListReport::write(std::string_view line) {
    if (write_error_ == 0) write_error_ = write_all_or_error(STDOUT_FILENO, line);
}

Status ListReport::finish(Status status) {
    const InputState input = decoder_.input_state();
    const bool stopped =
        break_requested() || input == InputState::failed || input == InputState::interrupted;
    if (!stopped && sections_ > 0) write(list_text::summary(sections_, bytes_, not_ok_));
    if (write_error_ == 0) return status;
    if (!break_requested()) complain_write_failure("stdout", write_error_);
    return Status::failed;
}

} // namespace tarnwick
