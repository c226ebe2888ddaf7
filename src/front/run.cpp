#include "front/run.hpp"

#include "codec/line_reader.hpp"
#include "front/decode_run.hpp"
#include "front/encode_run.hpp"
#include "front/messages.hpp"
#include "platform/args.hpp"
#include "platform/files.hpp"
#include "platform/signals.hpp"

#include <unistd.h>
#include <vector>

namespace tarnwick {

// The version text, behind a NUL, where version tools look for it.
extern const char version[30];
const char version[30] = "\0$VER: tarnwick 1.0 (13.3.98)";

void say(std::string_view text) {
    write_all(STDOUT_FILENO, text);
}
void complain(std::string_view text) {
    write_all(STDERR_FILENO, text);
}

namespace {

constexpr std::string_view usage = R"(Usage: tarnwick FILE,A=ENCODE/S,X=DECODE/S,TO=DEST/K

Turns any file into lines of printable text, and such text back into files.

  FILE       the file to read; decoding reads standard input without it
  A=ENCODE   encode FILE into one section of text
  X=DECODE   decode every section in the input (what runs without A)
  TO=DEST    encoding: a new file to write, standard output without TO;
             decoding: the file to write, or a directory (out, out/) to
             write each section into under its own name
  ?          ask for the arguments on standard input
  --help     print this text (also -h)
  --version  print the version

Keywords ignore case; FILE, TO and DEST also take the form KEY=value.

Examples:
  tarnwick picture.png A TO picture.txt
  tarnwick picture.txt TO restored/

Exit status: 0 done and verified, 10 command line refused,
20 failed while coding (checksum mismatches included).
)";

enum class Mode { stop, encode, decode };

bool ends_as_directory(const std::string& path) {
    return path.back() == '/' || path.back() == ':';
}

// Everything the command line settled, once it has been vetted.
struct Plan {
    Mode mode = Mode::decode;
    int input = STDIN_FILENO;
    std::string source;       // FILE as typed
    std::string destination;  // empty, a directory prefix or a file path
    bool interrupted = false; // a break came before anything was done
};

// Runs the checks in their order; each refusal prints its message and sets
// stop, and the later checks still run.
Plan vet(const Args& args) {
    Plan plan;
    if (args.encode && args.decode) {
        say(msg::both_modes);
        plan.mode = Mode::stop;
    } else if (args.encode) {
        plan.mode = Mode::encode;
    }

    if (!args.file) {
        if (plan.mode == Mode::encode) {
            say(msg::encode_from_stdin);
            plan.mode = Mode::stop;
        }
    } else {
        plan.source = *args.file;
        plan.input = open_source(plan.source);
        if (plan.input < 0 && break_requested()) {
            // A break while opening a FIFO that nobody writes to.
            plan.interrupted = true;
            return plan;
        }
        if (plan.input < 0) {
            say(msg::no_source);
            plan.mode = Mode::stop;
        }
    }

    if (args.to) {
        plan.destination = *args.to;
        if (names_existing_file(plan.destination)) {
            say(msg::output_exists(plan.destination));
            plan.mode = Mode::stop;
        } else if (!ends_as_directory(plan.destination)) {
            if (is_directory(plan.destination)) {
                plan.destination += '/';
                if (plan.mode == Mode::encode) {
                    say(msg::destination_not_file);
                    plan.mode = Mode::stop;
                }
            }
        } else if (plan.mode == Mode::encode) {
            say(msg::destination_not_file);
            plan.mode = Mode::stop;
        }
    }
    return plan;
}

Status dispatch(std::span<const std::string> items) {
    const auto args = read_args(items);
    if (!args) {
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
    LineReader reader(source);
    const std::string name = plan.input == STDIN_FILENO ? "stdin" : plan.source;
    return decode_input(reader, plan.input, name, plan.destination);
}

// The line typed after the `?` prompt, read a byte at a time so that all of
// standard input after it is left for the run.
std::vector<std::string> prompted_items() {
    say(std::string(args_template) + ": ");
    FdSource byte_by_byte(STDIN_FILENO, 1);
    LineReader reader(byte_by_byte, 4096);
    std::string line;
    reader.whole_line(line);
    return split_line(line);
}

} // namespace

int run(std::span<const std::string> items) {
    guard_standard_streams();
    install_break_handler();

    if (items.size() == 1) {
        if (items[0] == "--help" || items[0] == "-h") {
            say(usage);
            return 0;
        }
        if (items[0] == "--version") {
            say(std::string(version + 7) + "\n");
            return 0;
        }
        if (items[0] == "?") return static_cast<int>(dispatch(prompted_items()));
    }
    return static_cast<int>(dispatch(items));
}

} // namespace tarnwick
