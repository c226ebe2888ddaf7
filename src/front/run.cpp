#include "run.hpp"

#include "args.hpp"
#include "decode_run.hpp"
#include "encode_run.hpp"
#include "files.hpp"
#include "input_files.hpp"
#ifdef TARNWICK_MAIL
#include "mail_run.hpp"
#endif
#include "messages.hpp"
#include "names.hpp"
#include "signals.hpp"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <unistd.h>
#include <vector>

namespace tarnwick {
namespace {

enum class Mode { stop, encode, decode, list };

bool ends_as_directory(const std::string& path) {
    return path.back() == '/' || path.back() == ':';
}

// These names mean descriptor 1 itself, whatever it is; a file named `-`
// is reached as ./-.
bool means_standard_output(const std::string& path) {
    return path == "-" || path == "/dev/stdout" || path == "/dev/fd/1";
}

// Everything the command line settled, once it has been vetted.
struct Plan {
    Mode mode = Mode::decode;
    InputFiles inputs;              // every FILE, opened; standard input without one
    int input = STDIN_FILENO;       // the first of them, which encoding reads
    std::string source;             // the first FILE as typed, or "stdin"
    std::optional<Encoder> encoder; // encoding: made once the name has been vetted
    Destination destination;        // from TO; without it, see vet_destination
    bool interrupted = false;       // a break came before anything was done
    bool output_is_input = false;   // refused as an output that cannot be opened
#ifdef TARNWICK_MAIL
    const mail::ModuleTable* mail_reader = nullptr; // MAIL: loaded by vet_mail_reader
#endif
};

void refuse(Plan& plan, std::string_view message) {
    say(message);
    plan.mode = Mode::stop;
}

// Encoding without FILE or NAME: says how to encode standard input, and
// which word a switch took that may have been meant as the file.
void refuse_encoding_stdin(const Args& args, Plan& plan) {
    refuse(plan, msg::encode_from_stdin);
    complain(msg::encode_stdin_how);
    if (args.switch_maybe_file) complain(msg::taken_as_keyword(*args.switch_maybe_file));
}

// A word typed as an option of other tools, which this template has none of.
bool looks_like_option(const std::string& word) {
    return word.size() > 1 && word.front() == '-';
}

// Opens one FILE for the run; `-` is standard input. Each file that cannot
// be opened is refused with its reason, all of them before anything is
// read. False when a break stopped the opening (of a FIFO that nobody
// writes to).
bool open_input(const std::string& path, Plan& plan, bool& refused) {
    if (path == "-") {
        plan.inputs.add("stdin", STDIN_FILENO);
        return true;
    }
    const Opened opened = open_source(path);
    if (opened.fd >= 0) {
        plan.inputs.add(path, opened.fd);
        return true;
    }
    if (break_requested()) {
        plan.interrupted = true;
        return false;
    }
    if (!refused) refuse(plan, msg::no_source);
    refused = true;
    complain(msg::reason(path, error_text(opened.error)));
    if (opened.error == ENOENT && looks_like_option(path)) complain(msg::taken_as_file(path));
    return true;
}

// FILE `-` is standard input, in both modes, as no FILE is when decoding or
// when NAME names what is encoded; a file named `-` is reached as ./-.
void vet_source(const Args& args, Plan& plan) {
    if (args.files.empty()) {
        plan.source = "stdin";
        plan.inputs.add(plan.source, STDIN_FILENO);
        if (!args.name && plan.mode == Mode::encode) refuse_encoding_stdin(args, plan);
        return;
    }
    plan.source = args.files.front() == "-" ? "stdin" : args.files.front();
    bool refused = false;
    for (const std::string& path : args.files)
        if (!open_input(path, plan, refused)) break;
    plan.input = refused || plan.interrupted ? -1 : plan.inputs.first_fd();
}

// The permission bits for the begin line. BASE64 and CLASSIC write what
// sharutils writes: 0666 less the umask for standard input, else the bits
// of FILE whatever it is.
unsigned begin_line_permissions(const Args& args, const Plan& plan) {
    if (!args.base64 && !args.classic) return source_permissions(plan.input);
    return plan.input == STDIN_FILENO ? new_file_permissions() : permission_bits(plan.input);
}

// The threads that encode: THREADS, or the cores the run may use.
unsigned encode_threads(const Args& args) {
    return args.threads.value_or(args.repair ? repair_default_threads() : default_threads());
}

// The name for the begin line: NAME, or the last component of FILE. It must
// read back from the begin line as it is written, and decoding must have a
// file to write for it.
void vet_name(const Args& args, Plan& plan) {
    if (plan.mode != Mode::encode || plan.interrupted) return;
    const std::string name = args.name ? *args.name : std::string(last_component(plan.source));
    const Format format = args.base64    ? Format::base64
                          : args.classic ? Format::classic
                                         : Format::tarnwick;
    plan.encoder = Encoder::create(name, begin_line_permissions(args, plan), format,
                                   EncodeOptions{.repair_percent = args.repair.value_or(0)});
    if (!plan.encoder) {
        refuse(plan, msg::unusable_name(check_name(name)));
    } else if (names_no_file(name)) {
        plan.encoder.reset();
        refuse(plan, msg::name_is_no_file);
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
        if (dest.path == "-") dest.path = "stdout";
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

// Output into an input file, pipe or FIFO would read back its own bytes,
// or never end.
bool output_is_input(const Plan& plan) {
    using Kind = Destination::Kind;
    const Destination& dest = plan.destination;
    const auto output = dest.kind == Kind::standard_output ? stream_id(STDOUT_FILENO)
                        : dest.kind == Kind::device        ? stream_id(dest.path)
                                                           : std::nullopt;
    if (!output) return false;
    return std::ranges::any_of(plan.inputs.fds(), [&](int fd) { return stream_id(fd) == output; });
}

#ifdef TARNWICK_MAIL
// MAIL loads the mail reader's module; a run without MAIL never does.
void vet_mail_reader(Plan& plan) {
    const MailModule module = load_mail_module();
    plan.mail_reader = module.reader;
    if (plan.mail_reader != nullptr) return;
    refuse(plan, msg::mail_not_loaded);
    complain(msg::mail_why_not_loaded(module.why));
}
#endif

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
#ifdef TARNWICK_MAIL
    if (args.mail) vet_mail_reader(plan);
#else
    if (args.mail) refuse(plan, msg::mail_not_built);
#endif
    vet_source(args, plan);
    vet_name(args, plan);
    if (!plan.interrupted) vet_destination(args, plan);
    plan.output_is_input = plan.mode != Mode::stop && !plan.interrupted && output_is_input(plan);
    return plan;
}

Status dispatch(std::span<const std::string> items) {
    NotTaken not_taken;
    const auto args = read_command_line(items, not_taken);
    if (!args) {
        say(msg::command_line);
        complain(msg::not_taken(not_taken));
        return Status::refused;
    }
    Plan plan = vet(*args);
    if (plan.interrupted) {
        complain(msg::on_break);
        return Status::failed;
    }
    if (plan.output_is_input) {
        complain(msg::cant_open_output(plan.destination.path));
        return Status::failed;
    }
    if (plan.mode == Mode::encode)
        return encode_file(plan.input, plan.source, *plan.encoder, plan.destination,
                           encode_threads(*args));
    if (plan.mode == Mode::stop) return Status::refused;
    const OnExisting on_existing = args->keep ? OnExisting::keep : OnExisting::replace;
#ifdef TARNWICK_MAIL
    if (args->mail)
        return decode_mail(*plan.mail_reader, plan.inputs, plan.destination, on_existing,
                           plan.mode == Mode::list);
#endif
    Decoder decoder(plan.inputs);
    const std::vector<int> fds = plan.inputs.fds();
    const std::string& name = plan.inputs.current_name();
    if (plan.mode == Mode::list) return list_input(decoder, fds, name, on_existing);
    return decode_input(decoder, fds, name, plan.destination, on_existing);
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
