#include "mail_reader.hpp"

#include "line_source.hpp"
#include "partial_store.hpp"
#include "walker.hpp"

namespace tarnwick::mail {

InputState read_mail(Source& input, MailSink& sink, const MailLimits& limits) {
    SourceInput bytes(input);
    LineSource lines(bytes);
    PartialStore partials(sink, limits.max_pending_fragments);
    WalkContext context{sink, limits, partials};
    Walker(lines, context).read_messages();
    partials.report_incomplete();
    return lines.state();
}

} // namespace tarnwick::mail
