// The line on standard error that says why, through the real binary: after
// a source that cannot be opened, an encoding write that fails, a word the
// template does not take and encoding from standard input without a name;
// names that decoding could not write back, refused at encoding; and the
// begin line's mode of BASE64 and CLASSIC, as sharutils writes it.
#include "e2e_support.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using e2e::expect_outcome;
using e2e::run_shell;
using e2e::TempDir;
using test::PrintTo;

const std::string no_source = "Unable to open source file!\n";
const std::string command_line = test::command_line;
const std::string see_help = "; see tarnwick --help\n";
const std::string stdin_how =
    "tarnwick: to encode standard input, give NAME (the name for the begin line) or FILE -\n";
const std::string no_file_name =
    "The name for the begin line ends in /, . or .., which decoding cannot write!\n";

std::string reason(const std::string& path, const std::string& why) {
    return "tarnwick: " + path + ": " + why + "\n";
}

// Each script runs in a directory holding f ("abc", mode 644) and the
// directory d.
struct ReasonCase {
    const char* label;
    std::string script;
    std::string out;
    std::string err;
    int status;
};

class Reason : public testing::TestWithParam<ReasonCase> {};

TEST_P(Reason, FollowsTheMessage) {
    const auto& c = GetParam();
    TempDir dir;
    dir.write("f", "abc");
    const auto r = run_shell(dir, "chmod 644 f && mkdir d && " + c.script);
    expect_outcome(r, c.out, c.err, c.status);
}

INSTANTIATE_TEST_SUITE_P(
    FailedCalls, Reason,
    testing::Values(
        ReasonCase{"missing_file_encoding", "exec $T nosuch A", no_source,
                   reason("nosuch", "No such file or directory"), 10},
        ReasonCase{"missing_file_decoding", "exec $T nosuch", no_source,
                   reason("nosuch", "No such file or directory"), 10},
        ReasonCase{"directory_encoding", "exec $T d A", no_source, reason("d", "Is a directory"),
                   10},
        ReasonCase{"directory_decoding", "exec $T d", no_source, reason("d", "Is a directory"), 10},
        ReasonCase{"directory_listing", "exec $T d/ LIST", no_source,
                   reason("d/", "Is a directory"), 10},
        ReasonCase{"file_below_a_file", "exec $T f/x A", no_source,
                   reason("f/x", "Not a directory"), 10},
        // The refusal goes where standard output goes; the reason stays on
        // the terminal.
        ReasonCase{"refusal_redirected", "$T nosuch A > x.txt; s=$?; cat x.txt; exit $s", no_source,
                   reason("nosuch", "No such file or directory"), 10},
        ReasonCase{"control_characters_shown_as_question_marks", "exec $T $'no\\esuch\\n' A",
                   no_source, reason("no?such?", "No such file or directory"), 10},
        ReasonCase{"full_device_as_to", "exec $T f A TO /dev/full", "",
                   "ERROR: error writing to /dev/full\n" +
                       reason("/dev/full", "No space left on device"),
                   20},
        ReasonCase{"standard_output_on_a_full_device", "exec $T f A CLASSIC > /dev/full", "",
                   "ERROR: error writing to stdout\n" + reason("stdout", "No space left on device"),
                   20},
        ReasonCase{"standard_output_on_a_full_device_as_dash", "exec $T f A TO - > /dev/full", "",
                   "ERROR: error writing to stdout\n" + reason("stdout", "No space left on device"),
                   20}),
    test::by_label);

INSTANTIATE_TEST_SUITE_P(
    Words, Reason,
    testing::Values(
        ReasonCase{"piped_input_without_name", "printf x | $T A", "You can't encode from stdin!\n",
                   stdin_how, 10},
        ReasonCase{"file_named_like_a_switch", "exec $T a A", "You can't encode from stdin!\n",
                   stdin_how + "tarnwick: a was taken as a keyword; a file named a is FILE=a" +
                       see_help,
                   10},
        ReasonCase{"file_named_like_the_switch_after_a", "exec $T A base64",
                   "You can't encode from stdin!\n",
                   stdin_how +
                       "tarnwick: base64 was taken as a keyword; a file named base64 is "
                       "FILE=base64" +
                       see_help,
                   10},
        ReasonCase{"unknown_option", "exec $T --verbose", no_source,
                   reason("--verbose", "No such file or directory") +
                       "tarnwick: --verbose is no "
                       "option (there are only --help, -h and --version), so it was taken as FILE" +
                       see_help,
                   10},
        // An existing file that starts with '-' is a file like any other.
        ReasonCase{"existing_file_like_an_option", "printf abc > ./-v && exec $T -v A",
                   "\nbegin 644 -v\n#86)CF\n``\nend\nsize 3\n", "", 0},
        // Both are files to decode, and each that cannot be opened is said.
        ReasonCase{"option_with_a_value", "exec $T -o x f.uu", "Unable to open source file!\n",
                   "tarnwick: -o: No such file or directory\ntarnwick: -o is no option (there are "
                   "only --help, -h and --version), so it was taken as FILE" +
                       see_help + "tarnwick: f.uu: No such file or directory\n",
                   10},
        ReasonCase{"file_named_like_a_switch_when_decoding", "exec $T classic", command_line,
                   "tarnwick: classic not taken: it goes with A (encoding) only; a file named "
                   "classic is FILE=classic" +
                       see_help,
                   10},
        ReasonCase{"the_switch_a_clash_names_is_the_file", "exec $T list A", command_line,
                   "tarnwick: A not taken: it does not go with list; a file named list is "
                   "FILE=list" +
                       see_help,
                   10},
        // With FILE given, no keyword is taken for another file.
        ReasonCase{"two_kinds_with_a_file", "exec $T f A BASE64 classic", command_line,
                   "tarnwick: classic not taken: it does not go with BASE64" + see_help, 10},
        ReasonCase{"name_at_the_end", "exec $T f A name", command_line,
                   "tarnwick: name takes a value after it" + see_help, 10},
        ReasonCase{"dest_after_to", "exec $T f A TO a DEST b", command_line,
                   "tarnwick: DEST not taken: TO is a already" + see_help, 10},
        ReasonCase{"keyword_value_shown_safely", "exec $T f $'NAME=a\\e' NAME=b", command_line,
                   "tarnwick: NAME=b not taken: NAME is a? already" + see_help, 10},
        ReasonCase{"typed_at_the_prompt", "echo 'f A TO' | $T '?'", test::prompt + command_line,
                   "tarnwick: TO takes a value after it" + see_help, 10}),
    test::by_label);

INSTANTIATE_TEST_SUITE_P(
    NamesWithoutAFile, Reason,
    testing::Values(
        ReasonCase{"dot", "exec $T f A NAME .", no_file_name, "", 10},
        ReasonCase{"dot_dot", "exec $T f A NAME ..", no_file_name, "", 10},
        ReasonCase{"ending_in_a_slash", "exec $T f A NAME a/", no_file_name, "", 10},
        ReasonCase{"root", "exec $T f A NAME / BASE64", no_file_name, "", 10},
        ReasonCase{"dot_after_a_directory", "exec $T f A NAME d/.", no_file_name, "", 10},
        ReasonCase{"piped_under_dot_dot", "printf x | $T A NAME ../..", no_file_name, "", 10},
        // The refusal comes among the others in their order.
        ReasonCase{"then_an_existing_output", "exec $T f A NAME . TO f",
                   no_file_name + "The output file f already exists!\n", "", 10},
        // Names that read back as they are written still pass.
        ReasonCase{"dots_inside", "exec $T f A NAME ..a",
                   "\nbegin 644 ..a\n#86)CF\n``\nend\nsize 3\n", "", 0},
        ReasonCase{"directory_and_name", "exec $T f A NAME d/f",
                   "\nbegin 644 d/f\n#86)CF\n``\nend\nsize 3\n", "", 0}),
    test::by_label);

// Text of `n` sections, s1 to sN, each "abc" under a size line of `size`.
std::string sections_script(int n, int size = 3) {
    std::string script = "printf 'begin 644 s%d\\n#86)CF\\n``\\nend\\nsize ";
    script.append(std::to_string(size)).append("\\n'");
    for (int i = 1; i <= n; ++i)
        script.append(" ").append(std::to_string(i));
    return script.append(" > in.txt && ");
}
std::string cant_open(const std::string& path) {
    return "ERROR: can't open output file " + path + "\n";
}
// Each of s1 to sN under `dir`, with why it is not whole.
std::vector<std::string> entries(int n, const std::string& dir, const std::string& why) {
    std::vector<std::string> all;
    for (int i = 1; i <= n; ++i)
        all.push_back(dir + "s" + std::to_string(i) + " (" + why + ")");
    return all;
}
std::string five_unopened(const std::string& dir) {
    std::string err;
    for (int i = 1; i <= 5; ++i)
        err += cant_open(dir + "s" + std::to_string(i));
    return err;
}
const std::string one_section_only =
    "tarnwick: restored: a file typed as TO takes one section; for a directory, give TO "
    "restored/\n";
const std::string missing_dir = reason("restored/", "No such file or directory");

// Decoding: the outputs that cannot be opened or written, and the summary
// of the sections not whole at the end of a run that fails.
INSTANTIATE_TEST_SUITE_P(
    Decoding, Reason,
    testing::Values(
        // The directory's reason once, not for every section.
        ReasonCase{"into_a_missing_directory", sections_script(5) + "exec $T in.txt TO restored/",
                   "",
                   cant_open("restored/s1") + missing_dir +
                       five_unopened("restored/").substr(cant_open("restored/s1").size()) +
                       test::not_whole(5, entries(5, "restored/", "not written")),
                   20},
        // The first section goes to the file, and each later one is refused;
        // the line that says so comes once.
        ReasonCase{"five_sections_to_a_typed_file",
                   sections_script(5) + "$T in.txt TO restored; s=$?; cat restored; exit $s", "abc",
                   cant_open("restored") + one_section_only + cant_open("restored") +
                       cant_open("restored") + cant_open("restored") +
                       test::not_whole(5, std::vector<std::string>(4, "restored (not written)")),
                   20},
        ReasonCase{"typed_file_in_a_missing_directory",
                   sections_script(1) + "exec $T in.txt TO nosuch/restored", "",
                   cant_open("nosuch/restored") +
                       reason("nosuch/restored", "No such file or directory") +
                       test::not_whole(1, {"nosuch/restored (not written)"}),
                   20},
        ReasonCase{"typed_file_below_a_file", sections_script(1) + "exec $T in.txt TO f/x", "",
                   cant_open("f/x") + reason("f/x", "Not a directory") +
                       test::not_whole(1, {"f/x (not written)"}),
                   20},
        // A device takes every section; the run stops at the first write error.
        ReasonCase{"full_device_as_to", sections_script(3) + "exec $T in.txt TO /dev/full", "",
                   "ERROR: error writing to /dev/full\n" +
                       reason("/dev/full", "No space left on device") +
                       test::not_whole(1, {"/dev/full (stopped)"}),
                   20},
        ReasonCase{
            "full_standard_output", sections_script(1) + "exec $T in.txt TO - > /dev/full", "",
            "ERROR: error writing to stdout\n" + reason("stdout", "No space left on device") +
                test::not_whole(1, {"stdout (stopped)"}),
            20},
        // Of many sections not whole, the first ten are named.
        ReasonCase{"twelve_sections_of_the_wrong_size", sections_script(12, 4) + "exec $T in.txt",
                   "",
                   test::repeat("ERROR: file should have been 4 bytes long but was 3.\n", 12) +
                       test::not_whole(12, entries(12, "", "wrong size")),
                   20},
        ReasonCase{"ten_sections_are_all_named", sections_script(10, 4) + "exec $T in.txt", "",
                   test::repeat("ERROR: file should have been 4 bytes long but was 3.\n", 10) +
                       "tarnwick: 10 of 10 sections not whole: s1 (wrong size), s2 (wrong size), "
                       "s3 (wrong size), s4 (wrong size), s5 (wrong size), s6 (wrong size), s7 "
                       "(wrong size), s8 (wrong size), s9 (wrong size), s10 (wrong size)\n",
                   20},
        ReasonCase{
            "one_of_two_sections_cut",
            sections_script(1) + "printf 'begin 644 t\\n#86)CF\\n' >> in.txt && exec $T in.txt", "",
            "ERROR: input ended unexpectedly!\n"
            "tarnwick: 1 of 2 sections not whole: t (cut)\n",
            20},
        ReasonCase{"checksum_mismatch_in_a_whole_ending",
                   "printf 'begin 644 m\\n#86)CG\\n``\\nend\\nsize 3\\n' | exec $T", "",
                   "ERROR: checksum mismatch decoding m, line 1.\n"
                   "tarnwick: 1 of 1 section not whole: m (checksum mismatch)\n",
                   20},
        // No section at all: nothing to name.
        ReasonCase{"no_section", "printf 'text\\n' | exec $T", "", "ERROR: no `begin' line!\n", 20},
        // LIST says it in its listing, and its write errors say why.
        ReasonCase{"listing_a_section_not_whole", sections_script(1, 4) + "exec $T in.txt LIST",
                   "wrong-size  uu        0644           3  s1\n  expected 4 bytes\n"
                   "1 section, 3 bytes, 1 not ok\n",
                   "", 20},
        ReasonCase{
            "listing_to_a_full_device", sections_script(1) + "exec $T in.txt LIST > /dev/full", "",
            "ERROR: error writing to stdout\n" + reason("stdout", "No space left on device"), 20},
        // Encoding: TO in a directory that does not exist.
        ReasonCase{"encoding_to_a_missing_directory", "exec $T f A TO nosuch/f.uu", "",
                   cant_open("nosuch/f.uu") + reason("nosuch/f.uu", "No such file or directory"),
                   20}),
    test::by_label);

TEST(Reason, ForAnOutputInAReadOnlyDirectory) {
    // Root writes into a directory of mode 555: the refusal cannot be
    // provoked so.
    if (geteuid() == 0) GTEST_SKIP() << "root may write into every directory";
    TempDir dir;
    const auto r =
        run_shell(dir, sections_script(2) + "mkdir ro && chmod 555 ro && $T in.txt TO ro/; s=$?; "
                                            "chmod 755 ro; exit $s");
    expect_outcome(r, "",
                   cant_open("ro/s1") + reason("ro/s1", "Permission denied") + cant_open("ro/s2") +
                       reason("ro/s2", "Permission denied") +
                       test::not_whole(2, entries(2, "ro/", "not written")),
                   20);
}

TEST(Reason, ForEncodingIntoAReadOnlyDirectory) {
    if (geteuid() == 0) GTEST_SKIP() << "root may write into every directory";
    TempDir dir;
    dir.write("f", "abc");
    const auto r = run_shell(
        dir, "mkdir ro && chmod 555 ro && $T f A TO ro/f.uu; s=$?; chmod 755 ro; exit $s");
    expect_outcome(r, "", cant_open("ro/f.uu") + reason("ro/f.uu", "Permission denied"), 20);
}

// Nothing is written for a refused name.
TEST(NamesWithoutAFile, LeaveNoOutput) {
    TempDir dir;
    dir.write("f", "abc");
    const auto r = run_shell(dir, "exec $T f A NAME a/ TO out.uu");
    expect_outcome(r, no_file_name, "", 10);
    EXPECT_EQ(dir.files(), (e2e::Files{{"f", "abc"}}));
}

TEST(Reason, ForAFileWithoutReadPermission) {
    // Root reads a file of mode 000, and searches a directory without search
    // permission: the refusal cannot be provoked so.
    if (geteuid() == 0) GTEST_SKIP() << "root may read every file";
    TempDir dir;
    dir.write("secret.key", "abc");
    const auto r = run_shell(dir, "chmod 000 secret.key && exec $T secret.key A");
    expect_outcome(r, no_source, reason("secret.key", "Permission denied"), 10);
}

// ---------------------------------------------------------------------------
// BASE64 and CLASSIC write the begin line that sharutils writes: 0666 less
// the umask for standard input, whatever it is; FILE's own bits whatever it
// is. The own format keeps 644 for a pipe and the redirected file's bits.

struct ModeCase {
    const char* label;
    std::string script; // after the umask is set; f holds "x" with mode 640
    std::string first_line;
};

class BeginLineMode : public testing::TestWithParam<ModeCase> {};

TEST_P(BeginLineMode, IsWhatSharutilsWrites) {
    const auto& c = GetParam();
    TempDir dir;
    dir.write("f", "x");
    const auto r = run_shell(dir, "chmod 640 f && " + c.script + " | head -n 2");
    EXPECT_EQ(r.out.substr(0, r.out.find('\n', 1) + 1), c.first_line);
    EXPECT_EQ(r.err, "");
}

INSTANTIATE_TEST_SUITE_P(
    StandardInput, BeginLineMode,
    testing::Values(
        ModeCase{"classic_piped_under_022", "umask 022; printf x | $T A NAME n CLASSIC",
                 "begin 644 n\n"},
        ModeCase{"classic_piped_under_077", "umask 077; printf x | $T A NAME n CLASSIC",
                 "begin 600 n\n"},
        ModeCase{"classic_piped_under_000", "umask 000; printf x | $T A NAME n CLASSIC",
                 "begin 666 n\n"},
        ModeCase{"base64_piped_under_077", "umask 077; printf x | $T A NAME n BASE64",
                 "begin-base64 600 n\n"},
        ModeCase{"base64_redirected_under_027", "umask 027; $T - A NAME n BASE64 < f",
                 "begin-base64 640 n\n"},
        ModeCase{"classic_redirected_under_077", "umask 077; $T A NAME n CLASSIC < f",
                 "begin 600 n\n"},
        ModeCase{"classic_named_file_under_077", "umask 077; $T f A CLASSIC", "begin 640 f\n"},
        // A file that is not a regular one: a FIFO, of a mode of its own.
        ModeCase{"classic_named_fifo",
                 "umask 077; mkfifo -m 606 p; (printf x > p &); $T p A CLASSIC", "begin 606 p\n"},
        ModeCase{"own_format_piped_under_077", "umask 077; printf x | $T A NAME n",
                 "\nbegin 644 n\n"},
        ModeCase{"own_format_redirected_under_022", "umask 022; $T A NAME n < f",
                 "\nbegin 640 n\n"}),
    test::by_label);

// The same begin lines as the installed sharutils writes, where it is at hand.
TEST(BeginLineMode, MatchesTheInstalledSharutils) {
    TempDir dir;
    if (run_shell(dir, "command -v uuencode").status != 0)
        GTEST_SKIP() << "sharutils uuencode is not installed";
    dir.write("f", "x");
    for (const char* umask : {"000", "022", "077"}) {
        for (const char* input : {"printf x |", "< f"}) {
            for (const char* kind : {"CLASSIC", "BASE64"}) {
                const std::string peer =
                    std::string(kind) == "CLASSIC" ? "uuencode" : "uuencode -m";
                const std::string pre = "chmod 600 f; umask " + std::string(umask) + "; ";
                const std::string where = std::string(input) == "< f" ? " < f" : "";
                const std::string lead = where.empty() ? "printf x | " : "";
                const auto mine = run_shell(dir, pre + lead + "$T A NAME n " + kind + where);
                const auto theirs = run_shell(dir, pre + lead + peer + " n" + where);
                const auto first_line = [](const std::string& text) {
                    return text.substr(0, text.find('\n') + 1);
                };
                EXPECT_EQ(first_line(mine.out), first_line(theirs.out))
                    << umask << " " << input << " " << kind;
            }
        }
    }
}

} // namespace
