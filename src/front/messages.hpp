// Every message and exit status of the program.
#pragma once

#include "names.hpp"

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
inline std::string output_exists(std::string_view path) {
    return "The output file " + printable(path) + " already exists!\n";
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
inline std::string size_mismatch(std::int64_t expected, std::int64_t written) {
    return "ERROR: file should have been " + std::to_string(expected) + " bytes long but was " +
           std::to_string(written) + ".\n";
}
inline std::string checksum_mismatch(std::string_view path, std::int64_t line) {
    return "ERROR: checksum mismatch decoding " + printable(path) + ", line " +
           std::to_string(line) + ".\n";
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

} // namespace msg

// The texts that the program prints of itself.
namespace text {

// The version, behind a NUL, where version tools look for it.
[[gnu::used]] inline constexpr char version[30] = "\0$VER: tarnwick 1.0 (13.3.98)";
inline std::string version_line() {
    return std::string(version + 7) + "\n";
}

inline constexpr std::string_view usage =
    R"(Usage: tarnwick FILE,A=ENCODE/S,X=DECODE/S,TO=DEST/K,LIST/S

Turns any file into lines of printable text, and such text back into files.

  FILE       the file to read; decoding reads standard input without it
  A=ENCODE   encode FILE into one section of text
  X=DECODE   decode every section in the input (what runs without A)
  TO=DEST    encoding: a new file to write, standard output without TO;
             decoding: the file to write, or a directory (out, out/) to
             write each section into under its own name; both: a FIFO
             or a device (/dev/null) takes every section, /dev/stdout
             the one section
  LIST       read the input as decoding does, write no file, and list
             each section: status, kind, mode, bytes, name (not with
             A or TO)
  '?'        ask for the arguments on standard input
  --help     print this text (also -h)
  --version  print the version

Keywords ignore case; FILE, TO and DEST also take the form KEY=value.

Examples:
  tarnwick picture.png A TO picture.txt
  tarnwick picture.txt TO restored/
  tarnwick mail.txt TO /dev/stdout | tar x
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

} // namespace tarnwick
