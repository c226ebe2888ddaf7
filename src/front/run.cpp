#include "run.hpp"

#include "args.hpp"
#include "decode_run.hpp"
#include "encode_run.hpp"
#include "files.hpp"
#include "messages.hpp"
#include "names.hpp"
#include "signals.hpp"

#include <unistd.h>
#include <vector>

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

namespace {

enum class Mode { stop, encode, decode, list };

bool ends_as_directory(const std::string& path) {
    return path.back() == '/' || path.back() == ':';
}

// These names mean descriptor 1 itself, whatever it is.
bool means_standard_output(const std::string& path) {
    return path == "/dev/stdout" || path == "/dev/fd/1";
}

// Everything the command line settled, once it has been vetted.
struct Plan {
    Mode mode = Mode::decode;
    int input = STDIN_FILENO;
    std::string source;       // FILE as typed
    Destination destination;  // from TO; without it, see vet_destination
    bool interrupted = false; // a break came before anything was done
};

void refuse(Plan& plan, std::string_view message) {
    say(message);
    plan.mode = Mode::stop;
}

void vet_source(const Args& args, Plan& plan) {
    if (!args.file) {
        if (plan.mode == Mode::encode) refuse(plan, msg::encode_from_stdin);
        return;
    }
    plan.source = *args.file;
    plan.input = open_source(plan.source);
    if (plan.input < 0 && break_requested()) {
        // A break while opening a FIFO that nobody writes to.
        plan.interrupted = true;
    } else if (plan.input < 0) {
        refuse(plan, msg::no_source);
    } else if (plan.mode == Mode::encode && holds_control(last_component(plan.source))) {
        // The name would go onto the begin line, where a line feed could start new lines.
        refuse(plan, msg::source_name_control);
    }
}

void vet_destination(const Args& args, Plan& plan) {
    using Kind = Destination::Kind;
    Destination& dest = plan.destination;
    if (!args.to) {
        if (plan.mode == Mode::encode) dest = {Kind::standard_output, "stdout"};
        return;
    }
    dest.path = *args.to;
    if (means_standard_output(dest.path)) {
        dest.kind = Kind::standard_output;
    } else if (is_device_or_fifo(dest.path)) {
        dest.kind = Kind::device;
    } else if (names_existing_file(dest.path)) {
        refuse(plan, msg::output_exists(dest.path));
    } else if (!ends_as_directory(dest.path) && !is_directory(dest.path)) {
        dest.kind = Kind::new_file;
    } else {
        if (!ends_as_directory(dest.path)) dest.path += '/';
        if (plan.mode == Mode::encode) refuse(plan, msg::destination_not_file);
    }
}

// Runs the checks in their order; each refusal prints its message and sets
// stop, and the later checks still run.
Plan vet(const Args& args) {
    Plan plan;
    if (args.encode && args.decode) {
        refuse(plan, msg::both_modes);
    } else if (args.encode) {
        plan.mode = Mode::encode;
    } else if (args.list) {
        plan.mode = Mode::list;
    }
    vet_source(args, plan);
    if (!plan.interrupted) vet_destination(args, plan);
    return plan;
}

// LIST writes nothing: a destination or encoding with it is a command-line error.
bool combines(const Args& args) {
    return !args.list || (!args.to && !args.encode);
}

Status dispatch(std::span<const std::string> items) {
    const auto args = read_args(items);
    if (!args || !combines(*args)) {
        say(msg::command_line);
        return Status::refused;
    }
    const Plan plan = vet(*args);
    if (plan.interrupted) {
        complain(msg::on_break);
        return Status::failed;
    }
    if (plan.mode == Mode::encode) return encode_file(plan.input, plan.source, plan.destination);
    if (plan.mode == Mode::stop) return Status::refused;
    FdSource source(plan.input);
    Decoder decoder(source);
    const std::string name = plan.input == STDIN_FILENO ? "stdin" : plan.source;
    if (plan.mode == Mode::list) return list_input(decoder, plan.input, name);
    return decode_input(decoder, plan.input, name, plan.destination);
}

// The longest line the `?` prompt takes.
constexpr std::size_t prompt_line_max = 4096;

// Asks for the command line after a lone `?` and runs it. The line is read a
// byte at a time, so that all of standard input after it is left for the run.
Status prompt_and_dispatch() {
    say(std::string(args_template) + ": ");
    FdSource byte_by_byte(STDIN_FILENO, 1);
    std::string line;
    char c = 0;
    long got = 0;
    while (line.size() <= prompt_line_max && (got = byte_by_byte.read(&c, 1)) == 1 && c != '\n')
        line += c;
    if (got == Source::interrupted || break_requested()) {
        complain(msg::on_break);
        return Status::failed;
    }
    if (line.size() > prompt_line_max) {
        say(msg::command_line);
        return Status::refused;
    }
    return dispatch(split_line(line));
}

} // namespace

int run(std::span<const std::string> items) {
    guard_standard_streams();
    install_break_handler();

    if (items.size() == 1) {
        if (items[0] == "--help" || items[0] == "-h") return static_cast<int>(print(text::usage));
        if (items[0] == "--version") return static_cast<int>(print(text::version_line()));
        if (items[0] == "?") return static_cast<int>(prompt_and_dispatch());
    }
    return static_cast<int>(dispatch(items));
}

} // namespace tarnwick
