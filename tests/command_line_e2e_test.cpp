// The command line through the real binary: every refusal with its exact
// messages, stream and status, and nothing created by a refused run.
#include "e2e_support.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

using e2e::Files;
using e2e::run_shell;
using e2e::run_tool;
using e2e::TempDir;
using test::command_line;
using test::PrintTo;
using test::prompt;

// Expected output when abc.txt is encoded to standard output, and also the input of the decode
// test at the end, so one constant pins both directions. It starts with an empty line. In uuencode
// the '#' is the line length, 32 + 3 for three bytes, and "86)C" carries a, b and c. The begin
// line holds the source name, so a case that encodes another source has to spell out its own
// section.
const std::string abc_section = "\nbegin 644 abc.txt\n#86)CF\n``\nend\nsize 3\n";
// Fixed to old.txt, the file prepare() puts in place; a test with another destination builds the
// message itself.
const std::string exists_msg = "The output file old.txt already exists!\n";
// Expected both for a directory that exists (out) and for names that merely end in '/' or ':',
// which need not exist.
const std::string dest_msg = "Destination must be a file if you are encoding!\n";
// The lines on standard error after a refusal.
const std::string see_help = "; see tarnwick --help\n";
// A whole line with its own newline: unlike the other hints it does not end in see_help.
const std::string stdin_how =
    "tarnwick: to encode standard input, give NAME (the name for the begin line) or FILE -\n";
// Builds the hint printed when a word that looks like an option ends up as a file name. It comes
// after the error for that file: for --help typed at the prompt, standard error first says that
// the file does not exist, then this line.
std::string taken_as_file(const std::string& word) {
    return "tarnwick: " + word +
           " is no option (there are only --help, -h and --version), so it was taken as FILE" +
           see_help;
}

// Every case starts from a directory holding abc.txt, old.txt and out/.
void prepare(const TempDir& dir) {
    // The contents matter: abc.txt must hold exactly "abc" to give abc_section.
    dir.write("abc.txt", "abc");
    // An existing destination; its old contents show whether a run has overwritten it.
    dir.write("old.txt", "old");
    std::filesystem::create_directory(dir / "out");
}
// Must mirror prepare() entry for entry, with "<dir>" standing for a directory. If one changes
// without the other, the parameterised cases fail even when the tool is right.
const Files prepared{{"abc.txt", "abc"}, {"old.txt", "old"}, {"out", "<dir>"}};

// One run of the tool and what it must leave behind. The cases fill the fields by position, so a
// case that sets err has to spell out input and created first, and a new field in the middle would
// shift the existing cases.
struct CommandCase {
    // Passed to gtest through by_label; gtest accepts only letters, digits and underscores in such
    // names, and they must be unique within one instantiation.
    const char* label;
    // One element for each argument, so {"TO="} and {"TO", ""} are different lines: the tool
    // quotes the first back as "TO=" and the second as "TO".
    std::vector<std::string> items;
    std::string out;
    int status;
    std::string input = "";
    // Files expected in addition to the prepared ones, name to contents. Left empty it demands an
    // unchanged directory.
    Files created = {};
    std::string err = ""; // the reason, on standard error
};

// The parameterised cases run as Refusals/CommandLine and Accepted/CommandLine, while the plain
// TESTs below form the suite CommandLine. The prefix keeps the two kinds apart, and a gtest filter
// of CommandLine.* picks just the plain ones.
class CommandLine : public testing::TestWithParam<CommandCase> {};

TEST_P(CommandLine, PrintsExactlyWhatItShould) {
    const auto& c = GetParam();
    TempDir dir;
    prepare(dir);
    const auto r = run_tool(dir, c.items, c.input);
    e2e::expect_outcome(r, c.out, c.err, c.status);
    // Compares the whole directory, not just the new files, so a stray or partial output file, or
    // a changed old.txt, fails the case too.
    EXPECT_EQ(dir.files(), e2e::with_files(prepared, c.created));
}

// Each case here exits with 10. When the line does not fit the template, standard output shows
// command_line and the reason goes to standard error. Later checks print their own message, and
// several can add up: A with X and a missing file gives two. An unusable source hides a bad
// destination: A missing TO vol: reports the source and not dest_msg. Reasons quote the word as
// typed ("repair") but name the keyword in capitals. A second FILE is refused even when it repeats
// the first.
INSTANTIATE_TEST_SUITE_P(
    Refusals, CommandLine,
    testing::Values(
        CommandCase{
            "encode_without_file", {"A"}, "You can't encode from stdin!\n", 10, "", {}, stdin_how},
        CommandCase{"both_switches_and_missing_file",
                    {"A", "X", "missing"},
                    "You cant encode and decode at the same time!\nUnable to open source file!\n",
                    10,
                    "",
                    {},
                    "tarnwick: missing: No such file or directory\n"},
        CommandCase{"both_switches_and_existing_to",
                    {"ENCODE", "DECODE", "TO", "old.txt"},
                    "You cant encode and decode at the same time!\n" + exists_msg,
                    10},
        CommandCase{"decode_to_existing_file", {"abc.txt", "TO", "old.txt"}, exists_msg, 10},
        CommandCase{"encode_to_existing_file", {"abc.txt", "A", "TO", "old.txt"}, exists_msg, 10},
        CommandCase{"encode_to_directory", {"abc.txt", "A", "TO", "out"}, dest_msg, 10},
        CommandCase{"encode_to_slash_prefix", {"abc.txt", "A", "TO", "new/"}, dest_msg, 10},
        CommandCase{"encode_to_colon_prefix", {"abc.txt", "A", "TO", "vol:"}, dest_msg, 10},
        CommandCase{"encode_stdin_to_directory",
                    {"A", "TO", "out"},
                    "You can't encode from stdin!\n",
                    10,
                    "",
                    {},
                    stdin_how},
        CommandCase{"encode_missing_file_to_prefix",
                    {"A", "missing", "TO", "vol:"},
                    "Unable to open source file!\n",
                    10,
                    "",
                    {},
                    "tarnwick: missing: No such file or directory\n"},
        CommandCase{"source_is_directory",
                    {"out", "A"},
                    "Unable to open source file!\n",
                    10,
                    "",
                    {},
                    "tarnwick: out: Is a directory\n"},
        CommandCase{"empty_file_value",
                    {"FILE=", "A"},
                    "Unable to open source file!\n",
                    10,
                    "",
                    {},
                    "tarnwick: : No such file or directory\n"},
        CommandCase{"unknown_key_is_a_file",
                    {"k=v.txt"},
                    "Unable to open source file!\n",
                    10,
                    "",
                    {},
                    "tarnwick: k=v.txt: No such file or directory\n"},
        CommandCase{"to_without_value",
                    {"abc.txt", "TO"},
                    command_line,
                    10,
                    "",
                    {},
                    "tarnwick: TO takes a value after it" + see_help},
        CommandCase{"file_without_value",
                    {"FILE"},
                    command_line,
                    10,
                    "",
                    {},
                    "tarnwick: FILE takes a value after it; a file named FILE is FILE=FILE" +
                        see_help},
        CommandCase{"two_files_to_encode",
                    {"abc.txt", "old.txt", "A"},
                    command_line,
                    10,
                    "",
                    {},
                    "tarnwick: old.txt not taken: A encodes one FILE, and FILE is abc.txt already" +
                        see_help},
        CommandCase{"file_twice_to_encode",
                    {"FILE=abc.txt", "abc.txt", "A"},
                    command_line,
                    10,
                    "",
                    {},
                    "tarnwick: abc.txt not taken: A encodes one FILE, and FILE is abc.txt already" +
                        see_help},
        CommandCase{"to_and_dest",
                    {"abc.txt", "TO", "a", "DEST", "b"},
                    command_line,
                    10,
                    "",
                    {},
                    "tarnwick: DEST not taken: TO is a already" + see_help},
        CommandCase{"empty_to",
                    {"abc.txt", "A", "TO="},
                    command_line,
                    10,
                    "",
                    {},
                    "tarnwick: TO= not taken: TO takes a name, not an empty value" + see_help},
        CommandCase{"empty_to_item",
                    {"abc.txt", "A", "TO", ""},
                    command_line,
                    10,
                    "",
                    {},
                    "tarnwick: TO not taken: TO takes a name, not an empty value" + see_help},
        CommandCase{"switch_with_value",
                    {"abc.txt", "A=1"},
                    command_line,
                    10,
                    "",
                    {},
                    "tarnwick: A=1 not taken: a switch takes no value" + see_help},
        // REPAIR takes a whole number from 1 to 50, with A and not with BASE64.
        CommandCase{"repair_zero",
                    {"abc.txt", "A", "REPAIR", "0"},
                    command_line,
                    10,
                    "",
                    {},
                    "tarnwick: REPAIR not taken: REPAIR takes a percentage from 1 to 50, not 0" +
                        see_help},
        CommandCase{
            "repair_above_fifty",
            {"abc.txt", "A", "REPAIR=51"},
            command_line,
            10,
            "",
            {},
            "tarnwick: REPAIR=51 not taken: REPAIR takes a percentage from 1 to 50, not 51" +
                see_help},
        CommandCase{"repair_not_a_number",
                    {"abc.txt", "A", "repair", "5%"},
                    command_line,
                    10,
                    "",
                    {},
                    "tarnwick: repair not taken: REPAIR takes a percentage from 1 to 50, not 5%" +
                        see_help},
        CommandCase{"repair_twice",
                    {"abc.txt", "A", "REPAIR=5", "REPAIR", "10"},
                    command_line,
                    10,
                    "",
                    {},
                    "tarnwick: REPAIR not taken: REPAIR is 5 already" + see_help},
        CommandCase{"repair_without_a",
                    {"abc.txt", "REPAIR", "5"},
                    command_line,
                    10,
                    "",
                    {},
                    "tarnwick: REPAIR not taken: it goes with A (encoding) only" + see_help},
        CommandCase{"repair_with_base64",
                    {"abc.txt", "A", "BASE64", "REPAIR", "5"},
                    command_line,
                    10,
                    "",
                    {},
                    "tarnwick: REPAIR not taken: it does not go with BASE64" + see_help},
        CommandCase{"repair_without_value",
                    {"abc.txt", "A", "REPAIR"},
                    command_line,
                    10,
                    "",
                    {},
                    "tarnwick: REPAIR takes a value after it" + see_help},
        // The template is read before anything is checked: no other message.
        CommandCase{"bad_line_prints_only_that",
                    {"A", "X", "missing", "extra"},
                    command_line,
                    10,
                    "",
                    {},
                    "tarnwick: extra not taken: A encodes one FILE, and FILE is missing already" +
                        see_help},
        CommandCase{"prompt_line_refused",
                    {"?"},
                    prompt + command_line,
                    10,
                    "p q A\n",
                    {},
                    "tarnwick: q not taken: A encodes one FILE, and FILE is p already" + see_help}),
    test::by_label);

// Lines the template reads in a less obvious way; two of them still end with 10, because --help is
// taken as a file name there. With TO or DEST the section goes to the file and standard output
// stays empty, apart from the prompt. The begin line keeps the source name: X and new.uu both hold
// abc_section. In the quoting case, "my " and file join into the single name "my file". A repeated
// switch is fine, unlike a repeated FILE.
INSTANTIATE_TEST_SUITE_P(
    Accepted, CommandLine,
    testing::Values(
        CommandCase{"lower_case_switch", {"abc.txt", "a"}, abc_section, 0},
        CommandCase{"keywords_with_equals", {"file=abc.txt", "encode"}, abc_section, 0},
        CommandCase{"mixed_case_keyword", {"FiLe", "abc.txt", "EnCoDe"}, abc_section, 0},
        // TO takes the next item, whatever it is: here the word X.
        CommandCase{
            "to_takes_next_item", {"TO", "X", "abc.txt", "A"}, "", 0, "", {{"X", abc_section}}},
        CommandCase{
            "dest_alias", {"A", "abc.txt", "DEST=new.uu"}, "", 0, "", {{"new.uu", abc_section}}},
        CommandCase{"switch_may_repeat", {"A", "abc.txt", "A"}, abc_section, 0},
        CommandCase{"help_as_plain_word_elsewhere",
                    {"abc.txt", "--help", "A"},
                    command_line,
                    10,
                    "",
                    {},
                    "tarnwick: --help not taken: A encodes one FILE, and FILE is abc.txt already" +
                        see_help},
        CommandCase{"prompt_reads_the_arguments", {"?"}, prompt + abc_section, 0, "abc.txt A\n"},
        CommandCase{"prompt_with_quotes",
                    {"?"},
                    prompt,
                    0,
                    "\"abc.txt\" a TO \"my \"file\n",
                    {{"my file", abc_section}}},
        // Nothing after the typed line is read with it: /dev/stdin still holds it.
        CommandCase{"prompt_then_file_on_stdin",
                    {"?"},
                    prompt + "\nbegin 644 stdin\n#86)CF\n``\nend\nsize 3\n",
                    0,
                    "A /dev/stdin\nabc"},
        CommandCase{"prompt_help_is_a_file",
                    {"?"},
                    prompt + "Unable to open source file!\n",
                    10,
                    "--help\n",
                    {},
                    "tarnwick: --help: No such file or directory\n" + taken_as_file("--help")}),
    test::by_label);

// Help and version check their writes as every other write to standard output.
TEST(CommandLine, VersionAndHelpReportAFullDisk) {
    TempDir dir;
    for (const char* flag : {"--version", "--help", "-h"}) {
        // Writes to /dev/full fail as if the disk had no space left. $T stays unquoted so that the
        // shell can split it into several words when the binary runs through an emulator.
        const auto r = run_shell(dir, std::string("exec $T ") + flag + " >/dev/full");
        EXPECT_EQ(r.err, "ERROR: error writing to stdout\n") << flag;
        // A failed write has its own status, 20, apart from the 10 of a refused command line.
        EXPECT_EQ(r.status, 20) << flag;
    }
}

TEST(CommandLine, VersionTextIsInTheBinary) {
#if defined(TARNWICK_EMULATED)
    // The search below needs $T to be the path of one file, which it is not here. GTEST_SKIP also
    // returns from the test, so the grep does not run.
    GTEST_SKIP() << "$T runs the binary through the emulator";
#endif
    TempDir dir;
    // The single quotes stop the shell from expanding $VER, -F takes the dollar, dots and brackets
    // literally, and -a makes grep search the binary as text. With -q the exit status is the whole
    // answer: 0 means found.
    const auto r = run_shell(dir, "grep -q -a -F '$VER: tarnwick 1.0 (13.3.98)' \"$T\"");
    EXPECT_EQ(r.status, 0);
}

TEST(CommandLine, VersionAndHelpSucceed) {
    TempDir dir;
    const auto version = run_tool(dir, {"--version"});
    // The same version and date stand in the grep test above; change them together.
    EXPECT_EQ(version.out, "tarnwick 1.0 (13.3.98)\n");
    EXPECT_EQ(version.status, 0);
    for (const char* flag : {"--help", "-h"}) {
        const auto help = run_tool(dir, {flag});
        // The usage line must show the shared argument template word for word. The rest of the
        // help is checked for just one phrase, so its wording can change freely.
        EXPECT_TRUE(help.out.starts_with("Usage: tarnwick " + test::arg_template + "\n"))
            << help.out;
        EXPECT_NE(help.out.find("Exit status"), std::string::npos);
        EXPECT_EQ(help.status, 0);
    }
}

TEST(CommandLine, AnythingButADeviceOrFifoAtTheDestinationCountsAsExisting) {
    TempDir dir;
    dir.write("abc.txt", "abc");
    dir.write("old.txt", "old");
    // A relative link target is resolved from the link's own directory, so writing through this
    // link would create "nowhere" beside it. A check that follows links would find nothing here
    // and let the run go on.
    std::filesystem::create_symlink("nowhere", dir / "dangling");
    std::filesystem::create_symlink("old.txt", dir / "link_to_file");
    for (const std::string to : {"dangling", "old.txt", "link_to_file"}) {
        const auto r = run_tool(dir, {"abc.txt", "A", "TO", to});
        // The message names the destination as given, not the file a link points to.
        EXPECT_EQ(r.out, "The output file " + to + " already exists!\n");
        EXPECT_EQ(r.status, 10);
    }
    // Checked after the three runs: the link has not been replaced, nothing was created through
    // it, and old.txt was not overwritten, either directly or by way of link_to_file.
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "dangling"));
    EXPECT_FALSE(std::filesystem::exists(dir / "nowhere"));
    EXPECT_EQ(dir.read("old.txt"), "old");
}

TEST(CommandLine, NoArgumentsDecodesStandardInput) {
    // prepare() is not called, so an abc.txt found afterwards can only come from this run.
    TempDir dir;
    // With no arguments the tool decodes, and the output name comes from the begin line of the
    // input. Success is silent on both streams.
    const auto r = run_tool(dir, {}, abc_section);
    e2e::expect_outcome(r, "", "", 0);
    EXPECT_EQ(dir.read("abc.txt"), "abc");
}

} // namespace
