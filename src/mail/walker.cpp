#include "walker.hpp"

#include "ascii.hpp"

#include <algorithm>
#include <array>

namespace tarnwick::mail {
namespace {

// A part's decoded bytes on their way to the sink; begun when the first
// byte comes. A lazy part (the text around the parts of a multipart) is
// begun only at its first byte that is not white space, so that the blank
// lines there make no part.
class PartWriter : public ByteSink {
  public:
    PartWriter(MailSink& sink, PartInfo info, bool lazy)
        : sink_(sink), info_(std::move(info)), lazy_(lazy) {}

    void write(std::span<const std::uint8_t> bytes) override {
        if (!started_ && lazy_) {
            while (!bytes.empty() && (is_blank(static_cast<char>(bytes.front())) ||
                                      bytes.front() == '\r' || bytes.front() == '\n'))
                bytes = bytes.subspan(1);
            if (bytes.empty()) return;
        }
        if (!started_) start();
        if (!bytes.empty()) sink_.part_data(bytes);
    }
    // Only once the part has begun, so that asking for room begins nothing.
    std::span<std::uint8_t> room(std::size_t at_least) override {
        return started_ ? sink_.part_room(at_least) : std::span<std::uint8_t>{};
    }
    void finish() {
        if (!started_ && !lazy_) start();
        if (started_) sink_.end_part();
    }

  private:
    void start() {
        started_ = true;
        sink_.begin_part(info_);
    }

    MailSink& sink_;
    PartInfo info_;
    bool lazy_;
    bool started_ = false;
};

// mboxrd: a body line "From " is stored as ">From ", ">From " as ">>From ".
bool is_quoted_from(std::string_view line) {
    const std::size_t quotes = line.find_first_not_of('>');
    return quotes != 0 && quotes != std::string_view::npos &&
           line.substr(quotes).starts_with("From ");
}

std::string_view without_trailing_blanks(std::string_view line) {
    while (!line.empty() && is_blank(line.back()))
        line.remove_suffix(1);
    return line;
}

bool is_encapsulated_message(const EntityInfo& info) {
    return (info.media_type == "message/rfc822" || info.media_type == "message/global" ||
            info.media_type == "message/news") &&
           info.encoding == TransferEncoding::identity;
}

PartKind kind_of(const EntityInfo& info) {
    if (info.uuencoded) return PartKind::uuencode_text;
    if (info.name) return PartKind::file;
    if (info.is("text/") || info.is("message/")) return PartKind::text;
    return PartKind::file;
}

} // namespace

void Walker::read_messages() {
    mbox_ = lines_.upcoming_starts_with("From ");
    if (!mbox_) {
        read_message(0);
        return;
    }
    Step step = next(); // the first "From " line
    while (step.mark == Mark::from_line)
        step = entity(0, "text/plain");
}

void Walker::read_message(unsigned depth) {
    const Step step = entity(depth, "text/plain");
    // Nothing is open at the top: only the input's end ends a message.
    static_cast<void>(step);
}

Walker::Step Walker::next(bool in_body) {
    if (replay_) {
        const Step step = *replay_;
        replay_.reset();
        return step;
    }
    // A line that may end a body starts with "-"; in an mbox, also one that
    // may be unquoted or start a message, or a blank one, which a "From "
    // line must follow. Such a line is never within a run.
    const std::string_view stops = mbox_ ? "-\r\nF>" : "-";
    if (!(in_body ? lines_.next_run(piece_, stops) : lines_.next(piece_)))
        return {Mark::end, 0, ++serial_};
    if (!piece_.starts_line) return {Mark::line};
    const std::string_view line = piece_.text();
    const bool after_blank = previous_blank_;
    previous_blank_ = piece_.ends_line && line.empty();
    if (!piece_.ends_line) return {Mark::line};
    if (line.starts_with("--")) {
        if (auto step = boundary_line(line)) {
            step->serial = ++serial_;
            return *step;
        }
    }
    if (mbox_) {
        if (after_blank && line.starts_with("From ")) return {Mark::from_line, 0, ++serial_};
        if (is_quoted_from(line)) piece_.bytes = piece_.bytes.subspan(1);
    }
    return {Mark::line};
}

// A delimiter ("--" boundary) or close ("--" boundary "--") line of an open
// multipart, the innermost first; white space after it allowed.
std::optional<Walker::Step> Walker::boundary_line(std::string_view line) const {
    const std::string_view text = without_trailing_blanks(line).substr(2);
    for (std::size_t level = boundaries_.size(); level-- > 0;) {
        const std::string& boundary = boundaries_[level];
        if (!text.starts_with(boundary)) continue;
        const std::string_view rest = text.substr(boundary.size());
        if (rest.empty()) return Step{Mark::delimiter, level, 0};
        if (rest == "--") return Step{Mark::close, level, 0};
    }
    return std::nullopt;
}

std::uint64_t Walker::entity_offset() const {
    if (fixed_offset_) return *fixed_offset_;
    return replay_ ? piece_.offset : lines_.offset();
}

void Walker::report(Problem problem, std::uint64_t offset, std::string detail) {
    context_.sink.problem({problem, offset, std::move(detail)});
}

// A multipart that a step other than its close ended: the message was cut
// short, reported once however many levels it cut. An input that failed or
// was stopped is its reader's to report.
void Walker::report_cut(const Step& step, std::uint64_t offset) {
    if (step.serial == cut_reported_ || lines_.state() == InputState::failed ||
        lines_.state() == InputState::interrupted)
        return;
    cut_reported_ = step.serial;
    report(Problem::truncated, offset);
}

Walker::Step Walker::entity(unsigned depth, std::string_view default_type) {
    const std::uint64_t offset = entity_offset();
    const EntityInfo info = read_header(offset, default_type);
    return body(info, depth, offset);
}

// Reads the header block up to its blank line. A line that cannot be a
// header field ends it too and is the body's first line (text that is not
// mail at all is then all body); a line that ends the entity ends it and is
// read again by the body.
EntityInfo Walker::read_header(std::uint64_t offset, std::string_view default_type) {
    HeaderFields fields(context_.limits.max_header_bytes);
    bool in_field = false;
    for (;;) {
        const Step step = next();
        if (step.mark != Mark::line) {
            replay(step);
            break;
        }
        const std::string_view text = piece_.text();
        if (!piece_.starts_line) {
            fields.add_more(text);
            continue;
        }
        if (text.empty()) break;
        if (!is_field_line(text) && !(in_field && is_blank(text.front()))) {
            replay(step);
            break;
        }
        fields.add_line(text);
        in_field = true;
    }
    fields.finish();
    if (fields.overflowed()) report(Problem::header_too_long, offset);
    return interpret(fields, default_type);
}

Walker::Step Walker::body(const EntityInfo& info, unsigned depth, std::uint64_t offset) {
    const bool multipart = info.is("multipart/");
    if ((multipart || is_encapsulated_message(info)) && depth >= context_.limits.max_depth) {
        report(Problem::too_deep, offset);
        return leaf(info, PartKind::text, offset);
    }
    if (multipart) {
        if (!info.boundary.empty()) return this->multipart(info, depth, offset);
        report(Problem::missing_boundary, offset);
        return leaf(info, PartKind::text, offset);
    }
    if (is_encapsulated_message(info)) return entity(depth + 1, "text/plain");
    if (info.media_type == "message/partial") return fragment(info, depth, offset);
    return leaf(info, kind_of(info), offset);
}

// The preamble, the parts, the epilogue. The text before the first and
// after the last boundary is handed on as text when it holds any; when the
// boundary never comes, that is the whole body.
Walker::Step Walker::multipart(const EntityInfo& info, unsigned depth, std::uint64_t offset) {
    boundaries_.push_back(info.boundary);
    const std::size_t level = boundaries_.size() - 1;
    const std::string_view part_type =
        info.media_type == "multipart/digest" ? "message/rfc822" : "text/plain";
    Step step = text_between(offset);
    bool any_part = false;
    while (step.mark == Mark::delimiter && step.level == level) {
        any_part = true;
        step = entity(depth + 1, part_type);
    }
    const bool closed = step.mark == Mark::close && step.level == level;
    boundaries_.pop_back();
    if (closed) return text_between(offset);
    if (any_part)
        report_cut(step, offset);
    else
        report(Problem::missing_boundary, offset);
    return step;
}

Walker::Step Walker::leaf(const EntityInfo& info, PartKind kind, std::uint64_t offset) {
    PartWriter writer(context_.sink, {info.name, kind, info.media_type, offset}, false);
    const auto decoder = make_decoder(info.encoding, writer);
    const Step step = copy_body(decoder.get());
    decoder->finish();
    writer.finish();
    if (decoder->damaged()) report(Problem::bad_base64, offset);
    return step;
}

Walker::Step Walker::text_between(std::uint64_t offset) {
    PartWriter writer(context_.sink, {std::nullopt, PartKind::text, "text/plain", offset}, true);
    const Step step = copy_body(&writer);
    writer.finish();
    return step;
}

// A fragment is stored as it comes (its transfer encoding is 7bit by
// rule), and the message is read when its last fragment is in.
Walker::Step Walker::fragment(const EntityInfo& info, unsigned depth, std::uint64_t offset) {
    constexpr std::size_t max_id = 1024;
    if (info.partial_id.empty() || info.partial_id.size() > max_id || info.number < 1 ||
        (info.total != -1 && info.number > info.total)) {
        report(Problem::partial_invalid, offset, info.partial_id);
        return leaf(info, PartKind::text, offset);
    }
    PartialStore& partials = context_.partials;
    ByteSink* const out = partials.begin_fragment();
    const Step step = copy_body(out);
    if (out == nullptr || !partials.fragment_stored()) {
        report(Problem::spill_failed, offset, info.partial_id);
        return step;
    }
    switch (partials.add(info.partial_id, info.number, info.total, offset)) {
    case PartialStore::Added::rejected:
        report(Problem::partial_invalid, offset, info.partial_id);
        break;
    case PartialStore::Added::complete:
        read_joined(depth + 1, offset);
        break;
    case PartialStore::Added::pending:
        break;
    }
    return step;
}

void Walker::read_joined(unsigned depth, std::uint64_t offset) {
    PartialStore& partials = context_.partials;
    SpillInput input(partials.spill(), partials.joined());
    LineSource lines(input);
    Walker joined(lines, context_, offset);
    if (depth >= context_.limits.max_depth) {
        report(Problem::too_deep, offset);
        EntityInfo whole;
        whole.media_type = "text/plain";
        joined.leaf(whole, PartKind::text, offset);
    } else {
        joined.read_message(depth);
    }
    if (lines.state() == InputState::failed) report(Problem::spill_failed, offset);
}

// Copies the body's lines to out (none: skips them) up to the line that
// ends it, and returns that. The line ending before a boundary belongs to
// the boundary, and the blank line before a "From " line to the mbox, so
// each line's ending is held back until the next line shows it is data.
Walker::Step Walker::copy_body(ByteSink* out) {
    std::array<std::uint8_t, 2> ending{};
    std::size_t ending_size = 0;
    const auto put = [out](std::span<const std::uint8_t> bytes) {
        if (out != nullptr && !bytes.empty()) out->write(bytes);
    };
    for (;;) {
        const Step step = next(true);
        if (step.mark != Mark::line) {
            // At the end of an mbox, a last blank line is its separator.
            if (step.mark == Mark::end && !(mbox_ && previous_blank_))
                put(std::span(ending).first(ending_size));
            return step;
        }
        if (piece_.starts_line) put(std::span(ending).first(ending_size));
        put(piece_.content());
        ending_size = piece_.ending;
        std::copy_n(piece_.bytes.end() - static_cast<std::ptrdiff_t>(ending_size), ending_size,
                    ending.begin());
    }
}

} // namespace tarnwick::mail
