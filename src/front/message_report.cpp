#include "message_report.hpp"

#include "messages.hpp"

namespace tarnwick {

void MessageReport::tell(const Finding& f) {
    using K = Finding::Kind;
    switch (f.kind) {
    case K::section:
    case K::passed:
        break;
    case K::replaces_file:
    case K::keeps_file:
    case K::directory_unwritable:
    case K::names_forgotten:
        break; // decoding says nothing of them

    case K::unwritable:
        complain(msg::cant_open_output(f.path));
        break;
    case K::mismatch:
        complain(msg::checksum_mismatch(f.path, f.line));
        break;
    case K::wrong_size:
        complain(msg::size_mismatch(f.expected, f.bytes));
        break;
    case K::no_end:
        complain(msg::no_end);
        break;
    case K::cut:
        complain(msg::input_ended);
        break;
    case K::bad_character:
        complain(msg::invalid_character(f.path, f.line));
        break;
    case K::padding_before_end:
        complain(msg::padding_before_end(f.path, f.line));
        break;
    case K::partial_group:
        complain(msg::partial_group(f.path));
        break;
    }
}

} // namespace tarnwick
