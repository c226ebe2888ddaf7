/*
 * Sends finished message texts to standard output or standard error. Only print() turns a failed
 * write into a Status; say() and complain() drop that result. Once a break is requested, the
 * failure reports give just the break message.
 */
#include "messages.hpp"

#include "files.hpp"
#include "signals.hpp"

#include <unistd.h>

namespace tarnwick {

void say(std::string_view text) {
    write_all(STDOUT_FILENO, text);
}
Status print(std::string_view text) {
    if (write_all(STDOUT_FILENO, text)) return Status::ok;
    complain(msg::error_writing("stdout"));
    return Status::failed;
}
void complain(std::string_view text) {
    write_all(STDERR_FILENO, text);
}
void complain_write_failure(std::string_view path) {
    complain(break_requested() ? std::string(msg::on_break) : msg::error_writing(path));
}
void complain_write_failure(std::string_view path, int error) {
    complain_write_failure(path);
    // Asked again, because the call above does not tell which message it chose.
    if (!break_requested() && error != 0) complain(msg::reason(path, error_text(error)));
}
void complain_open_failure(std::string_view path, int error) {
    if (break_requested()) return complain(msg::on_break);
    complain(msg::cant_open_output(path));
    if (error != 0) complain(msg::reason(path, error_text(error)));
}

} // namespace tarnwick
