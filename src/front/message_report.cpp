#include "message_report.hpp"

#include "end_texts.hpp"
#include "messages.hpp"

namespace tarnwick {

void MessageReport::tell(const Finding& f) {
    using K = Finding::Kind;
    switch (f.kind) {
    case K::section:
    case K::replaces_file: // decoding says nothing of the output's notes
    case K::keeps_file:
    case K::directory_unwritable:
    case K::names_forgotten:
        break;
    case K::unwritable:
        complain(msg::cant_open_output(f.path));
        break;
    case K::mismatch:
        complain(msg::checksum_mismatch(f.path, f.line));
        break;
    case K::ended:
        if (f.damaged) {
            complain(msg::mime_bad_base64(f.path));
            break;
        }
        if (const auto message = end_text_of(f.end).message) complain(message(f));
        break;
    }
}

} // namespace tarnwick
