// Every message and exit status of the program, and the functions that
// print them (messages.cpp).
#pragma once

#include "args.hpp"
#include "names.hpp"

#include <tarnwick/encoder.hpp>
#include <tarnwick/version.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tarnwick {

enum class Status : int {
    ok = 0,       // finished: encoded, or every section decoded and verified
    refused = 10, // the command line was refused; nothing was done
    failed = 20,  // an error while coding
};

namespace msg {

// Refusals of the command line, on standard output.
inline constexpr std::string_view command_line = "Error in the command line!\n";
inline constexpr std::string_view both_modes = "You cant encode and decode at the same time!\n";
inline constexpr std::string_view encode_from_stdin = "You can't encode from stdin!\n";
inline constexpr std::string_view no_source = "Unable to open source file!\n";
inline constexpr std::string_view destination_not_file =
    "Destination must be a file if you are encoding!\n";
inline constexpr std::string_view source_name_control =
    "The source file's name holds control characters!\n";
inline constexpr std::string_view name_empty = "The name for the begin line is empty!\n";
inline constexpr std::string_view name_blank_at_end =
    "The name for the begin line starts or ends with a space, which decoding would drop!\n";
inline constexpr std::string_view name_too_long =
    "The name for the begin line is longer than 4096 bytes!\n";
static_assert(name_max == 4096);
inline constexpr std::string_view name_is_no_file =
    "The name for the begin line ends in /, . or .., which decoding cannot write!\n";
// Why a name cannot go onto the begin line.
constexpr std::string_view unusable_name(NameCheck check) {
    switch (check) {
    case NameCheck::empty:
        return name_empty;
    case NameCheck::blank_at_end:
        return name_blank_at_end;
    case NameCheck::too_long:
        return name_too_long;
    case NameCheck::control_character:
    case NameCheck::ok:
        break;
    }
    return source_name_control;
}
inline std::string output_exists(std::string_view path) {
    return "The output file " + printable(path) + " already exists!\n";
}

// The lines on standard error that say why, after a refusal or an error:
// after a failed system call, its path and the system's words for the
// reason, in the form of other tools.
inline std::string reason(std::string_view path, std::string_view why) {
    return "tarnwick: " + printable(path) + ": " + std::string(why) + "\n";
}
// After the second section's "can't open output file" under TO naming a
// new file.
inline std::string typed_file_takes_one(std::string_view path) {
    return "tarnwick: " + printable(path) +
           ": a file typed as TO takes one section; for a directory, give TO " + printable(path) +
           "/\n";
}
// At the end of a decoding run that ends with status 20: the sections not
// whole, each as summary_entry() gives it, the first summary_named_max of
// them named.
inline constexpr std::size_t summary_named_max = 10;
inline std::string summary_entry(std::string_view path, std::string_view why) {
    return printable(path) + " (" + std::string(why) + ")";
}
inline std::string not_whole_summary(std::int64_t not_whole, std::int64_t sections,
                                     std::string_view entries) {
    std::string line = "tarnwick: " + std::to_string(not_whole) + " of " +
                       std::to_string(sections) + (sections == 1 ? " section" : " sections") +
                       " not whole: " + std::string(entries);
    const auto named = static_cast<std::int64_t>(summary_named_max);
    if (not_whole > named) line += ", and " + std::to_string(not_whole - named) + " more";
    return line + "\n";
}
// Why a section is not whole, in that summary, besides its end's word
// (end_texts.hpp).
namespace not_whole {
inline constexpr std::string_view mismatch = "checksum mismatch";
inline constexpr std::string_view not_written = "not written";
inline constexpr std::string_view stopped = "stopped"; // by a read or write error
inline constexpr std::string_view wrong_size = "wrong size";
inline constexpr std::string_view no_end = "no end line";
inline constexpr std::string_view cut = "cut";
inline constexpr std::string_view bad_data = "bad data";
inline constexpr std::string_view beyond_repair = "beyond repair"; // fails the file's CRC-32
} // namespace not_whole
inline constexpr std::string_view encode_stdin_how =
    "tarnwick: to encode standard input, give NAME (the name for the begin line) or FILE -\n";
inline constexpr std::string_view see_help = "; see tarnwick --help\n";
inline std::string file_named_like_keyword(std::string_view word) {
    return "a file named " + printable(word) + " is FILE=" + printable(word);
}
inline std::string taken_as_keyword(std::string_view word) {
    return "tarnwick: " + printable(word) + " was taken as a keyword; " +
           file_named_like_keyword(word) + std::string(see_help);
}
// A FILE that starts with '-' and does not exist.
inline std::string taken_as_file(std::string_view word) {
    return "tarnwick: " + printable(word) +
           " is no option (there are only --help, -h and --version), so it was taken as FILE" +
           std::string(see_help);
}
inline std::string not_taken_because(const NotTaken& n) {
    using Why = NotTaken::Why;
    switch (n.why) {
    case Why::no_value:
        return " takes a value after it";
    case Why::filled:
        return " not taken: " + n.slot + " is " + printable(n.earlier) + " already";
    case Why::empty_to:
        return " not taken: TO takes a name, not an empty value";
    case Why::switch_value:
        return " not taken: a switch takes no value";
    case Why::clash:
        return " not taken: it does not go with " + printable(n.earlier);
    case Why::one_file:
        return " not taken: A encodes one FILE, and FILE is " + printable(n.earlier) + " already";
    case Why::percentage:
        return " not taken: REPAIR takes a percentage from 1 to 50, not " + printable(n.earlier);
    case Why::needs_encode:
        break;
    }
    return " not taken: it goes with A (encoding) only";
}
// The first word of a refused command line that the template did not take.
inline std::string not_taken(const NotTaken& n) {
    std::string line = "tarnwick: " + printable(n.item) + not_taken_because(n);
    if (!n.maybe_file.empty()) line += "; " + file_named_like_keyword(n.maybe_file);
    return line + std::string(see_help);
}

// Errors while coding, on standard error. Paths are shown with every control
// character as '?'.
inline constexpr std::string_view no_begin = "ERROR: no `begin' line!\n";
inline constexpr std::string_view no_end = "ERROR: no `end' line\n";
inline constexpr std::string_view input_ended = "ERROR: input ended unexpectedly!\n";
inline constexpr std::string_view on_break = "***Break\n";
inline std::string cant_open_output(std::string_view path) {
    return "ERROR: can't open output file " + printable(path) + "\n";
}
inline std::string error_reading(std::string_view name) {
    return "ERROR: error reading " + printable(name) + "\n";
}
inline std::string error_writing(std::string_view name) {
    return "ERROR: error writing to " + printable(name) + "\n";
}
// `expected` as the size line wrote it, which may be beyond 64 bits.
inline std::string size_mismatch(std::string_view expected, std::int64_t written) {
    return "ERROR: file should have been " + std::string(expected) + " bytes long but was " +
           std::to_string(written) + ".\n";
}
inline std::string checksum_mismatch(std::string_view path, std::int64_t line) {
    return "ERROR: checksum mismatch decoding " + printable(path) + ", line " +
           std::to_string(line) + ".\n";
}

// A section rebuilt from its repair lines: not an error.
inline std::string repaired(std::string_view path, std::int64_t lines) {
    return "repaired " + std::to_string(lines) + (lines == 1 ? " line of " : " lines of ") +
           printable(path) + "\n";
}
inline std::string beyond_repair(std::string_view path, std::int64_t lost, std::int64_t most) {
    return "tarnwick: " + printable(path) + ": not repaired: " + std::to_string(lost) +
           " lines lost or damaged, and its repair lines rebuild at most " + std::to_string(most) +
           " (fewer where the losses gather)\n";
}
inline std::string repair_needs_file(std::string_view path) {
    return "tarnwick: " + printable(path) +
           ": not repaired: repair needs an output that can be read back and written again (a "
           "regular "
           "file)\n";
}

// Damage in base64 sections.
inline std::string invalid_character(std::string_view path, std::int64_t line) {
    return "ERROR: invalid character decoding " + printable(path) + ", line " +
           std::to_string(line) + ".\n";
}
inline std::string padding_before_end(std::string_view path, std::int64_t line) {
    return "ERROR: padding before the end of the data decoding " + printable(path) + ", line " +
           std::to_string(line) + ".\n";
}
inline std::string partial_group(std::string_view path) {
    return "ERROR: incomplete group at the end of the data decoding " + printable(path) + ".\n";
}

// MAIL: the refusal of a build without the mail reader, on standard output;
// the faults of mail, on standard error, each with where its entity begins.
inline constexpr std::string_view mail_not_built = "MAIL is not built in!\n";
inline std::string mime_bad_base64(std::string_view path) {
    return "ERROR: bad base64 in the MIME part decoding " + printable(path) + ".\n";
}
inline std::string mail_fault(std::string_view what, std::uint64_t offset) {
    return "ERROR: " + std::string(what) + ", in the mail at byte " + std::to_string(offset) +
           "!\n";
}
inline constexpr std::string_view mail_bad_base64 = "bad base64 in a MIME part";
inline constexpr std::string_view mail_missing_boundary = "a multipart without its boundary";
inline constexpr std::string_view mail_truncated = "a message cut short inside a multipart";
inline constexpr std::string_view mail_header_too_long = "a header field too long, cut";
inline constexpr std::string_view mail_too_deep = "parts nested too deep, read as text";
inline constexpr std::string_view mail_partial_invalid =
    "a message/partial without a usable id or number";
inline constexpr std::string_view mail_spill_failed = "a message/partial that could not be stored";
inline std::string mail_partial_incomplete(std::string_view id) {
    return "message/partial " + printable(id) + " incomplete";
}

} // namespace msg

// The texts that the program prints of itself.
namespace text {

// The version, behind a NUL, where version tools look for it; the number
// is the project's.
[[gnu::used]] inline constexpr char version[] =
    "\0$VER: tarnwick " TARNWICK_VERSION_STRING " (13.3.98)";
inline std::string version_line() {
    return std::string(version + 7) + "\n";
}

inline constexpr std::string_view usage =
    R"(Usage: tarnwick FILE/M,A=ENCODE/S,X=DECODE/S,TO=DEST/K,NAME/K,BASE64/S,CLASSIC/S,LIST/S,KEEP/S,MAIL/S,REPAIR/K/N

Turns any file into lines of printable text, and such text back into files.

  FILE       the file to read, - for standard input; decoding reads
             standard input without it, and several files one after
             the other as one text; encoding reads one
  A=ENCODE   encode FILE into one section of text
  X=DECODE   decode every section in the input (what runs without A)
  TO=DEST    encoding: a new file to write, standard output without TO;
             decoding: the file to write, or a directory (out, out/) to
             write each section into under its own name; both: a FIFO
             or a device (/dev/null) takes every section, - or
             /dev/stdout the one section
  NAME       encoding: the name for the begin line in place of FILE's;
             without FILE, standard input is encoded under it
  BASE64     encoding: write base64 text, as uuencode -m does
  CLASSIC    encoding: write classic text, as uuencode does
  LIST       read the input as decoding does, write no file, and list
             each section: status, kind, mode, bytes, name (not with
             A or TO)
  KEEP       decoding: never replace a file that exists; the section
             goes to NAME.1, NAME.2, ... instead (not with A)
  MAIL       decoding: the input is mail, a message or an mbox: each
             MIME part with a file name, or not text, is a file;
             text parts are searched for sections (not with A)
  REPAIR     encoding: repair lines after the section, a percentage
             from 1 to 50 (REPAIR 5), which rebuild damaged and cut-off
             data lines when decoding (not with BASE64)
  '?'        ask for the arguments on standard input
  --help     print this text (also -h)
  --version  print the version

Keywords ignore case; FILE, TO, DEST, NAME and REPAIR also take the
form KEY=value.
A file named like a keyword is FILE=name or ./name; a file named - is ./-.

Decoding finds every section among other lines: a begin line at the start
of a line ("begin", "begin-base64", or "begin-encoded" and
"begin-base64-encoded" with the name in base64, as uuencode -e writes
them), then an octal mode and the name, with a data line or an end line
after it. Other lines, prose that starts with "begin" included, are
skipped. A broken section is reported, what it decoded kept, and decoding
goes on. A later section of a name that the run has written goes to
NAME.1, NAME.2, ... MIME parts have no begin line: MAIL reads them.

Examples:
  tarnwick picture.png A TO picture.txt
  tarnwick picture.txt TO restored/
  tarnwick mail.txt TO /dev/stdout | tar x
  tarnwick abc.txt A BASE64
  tar c dir | tarnwick A NAME dir.tar
  tarnwick mail.txt LIST
  tarnwick mail.txt TO /dev/null

Exit status: 0 done and verified (LIST: every section ok),
10 command line refused, 20 failed while coding (checksum mismatches,
sections listed as not ok and breaks included).
)";

} // namespace text

// Prints --help or --version on standard output; a failed write is an error.
Status print(std::string_view text);
// Prints a refusal on standard output or an error on standard error.
void say(std::string_view text);
void complain(std::string_view text);
// Reports a failed write to `path`: as a break when a break cut it short.
void complain_write_failure(std::string_view path);
// The same, followed by the reason for `error`, the errno of the write
// (none for 0).
void complain_write_failure(std::string_view path, int error);
// Reports an output that cannot be opened, with the reason for `error`,
// the errno of the open (none for 0): as a break when a break cut it short.
void complain_open_failure(std::string_view path, int error);

} // namespace tarnwick
