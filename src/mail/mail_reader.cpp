/*
 * Runs a walker over each input and carries what must outlast it, the fragment store and the
 * offset, from one read to the next.
 */
#include "mail_reader.hpp"

#include "line_source.hpp"
#include "partial_store.hpp"
#include "walker.hpp"

namespace tarnwick::mail {

MailReader::MailReader(MailSink& sink, const MailLimits& limits)
    : sink_(sink), limits_(limits),
      partials_(std::make_unique<PartialStore>(sink, limits.max_pending_fragments)) {}

// Defined here because unique_ptr needs PartialStore complete to delete it.
MailReader::~MailReader() = default;

InputState MailReader::read(Source& input) {
    SourceInput bytes(input);
    LineSource lines(bytes, offset_);
    WalkContext context{sink_, limits_, *partials_};
    Walker(lines, context).read_messages();
    // If the first input ends at offset 100, the second starts counting there.
    offset_ = lines.offset();
    return lines.state();
}

void MailReader::finish() {
    partials_->report_incomplete();
}

InputState read_mail(Source& input, MailSink& sink, const MailLimits& limits) {
    MailReader reader(sink, limits);
    const InputState state = reader.read(input);
    reader.finish();
    return state;
}

} // namespace tarnwick::mail
