// Begin lines read whole: the name is the rest of the line after the mode,
// without its trailing white space, up to the first NUL; names longer than
// the file system takes are refused, lines of any length are read through
// in bounded memory.
#include "e2e_support.hpp"
#include "test_support.hpp"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

using namespace std::string_literals;
using e2e::Files;
using e2e::rss_bound_kib;
using e2e::run_shell;
using e2e::run_tool;
using e2e::TempDir;
using test::cant_open;
using test::repeat;
namespace fs = std::filesystem;

using LineCase = e2e::BeginLineCase;

// Fixture without state of its own, so a case carries everything it needs: the label, the begin
// line with its line feed, the arguments, the files that must exist afterwards, and for a refused
// name the message and the status. A line holding NULs must arrive as a std::string of full
// length.
class WholeBeginLine : public testing::TestWithParam<LineCase> {};

// One body serves the three suites below, so a new rule about begin lines needs a new LineCase and
// no new test.
TEST_P(WholeBeginLine, GivesTheName) {
    e2e::expect_begin_line_run(GetParam());
}

// Tab, carriage return, vertical tab and form feed are trimmed like the space, but just at the
// end: "a  b \t " gives "a  b" with both inner spaces. A tab between other characters stays in the
// name, which is then refused and shown as "a?b". When trimming leaves nothing, the name is empty
// and the run ends with 20.
INSTANTIATE_TEST_SUITE_P(
    TrailingSpace, WholeBeginLine,
    testing::Values(
        LineCase{"space_tab_cr_vt_ff", "begin 644 t.bin \t\r\v\f\n", {}, {{"t.bin", "abc"}}},
        LineCase{"inner_spaces_kept", "begin 644 a  b \t \n", {}, {{"a  b", "abc"}}},
        LineCase{
            "inner_tab_is_a_control_character", "begin 644 a\tb\n", {}, {}, cant_open("a?b"), 20},
        LineCase{"with_prefix", "begin 644 t.bin  \r\n", {"TO", "out/"}, {{"out/t.bin", "abc"}}},
        LineCase{"only_spaces_after_mode", "begin 644 \t  \n", {}, {}, cant_open(""), 20}),
    test::by_label);

// The s suffix matters: as a plain literal the text would end at its first NUL and the rest would
// not reach the run. The literal in "inside_the_mode" is split because "\044" would be read as one
// octal escape, a '$', instead of a NUL followed by "44". In "t.bin \0 x" the space before the NUL
// counts as trailing, so the cut comes before the trimming and leaves "t.bin".
INSTANTIATE_TEST_SUITE_P(
    Nul, WholeBeginLine,
    testing::Values(LineCase{"after_the_name", "begin 644 t.bin\0junk\n"s, {}, {{"t.bin", "abc"}}},
                    LineCase{"inside_the_name", "begin 644 t.\0bin\n"s, {}, {{"t.", "abc"}}},
                    LineCase{"before_trailing_space_and_text",
                             "begin 644 t.bin \0 x\n"s,
                             {},
                             {{"t.bin", "abc"}}},
                    LineCase{"before_the_name", "begin 644\0 t.bin\n"s, {}, {}, cant_open(""), 20},
                    LineCase{"inside_the_mode",
                             "begin 6\0"
                             "44 t.bin\n"s,
                             {},
                             {},
                             cant_open(""),
                             20},
                    // With a file as destination the name is not needed.
                    LineCase{"before_the_name_to_file",
                             "begin 644\0 t.bin\n"s,
                             {"TO", "new.bin"},
                             {{"new.bin", "abc"}}}),
    test::by_label);

// The cases sit on both sides of the 4096 byte limit. White space at the end does not count
// towards it: 4096 bytes and then spaces and a tab are shown like 4096 bytes alone. The
// destination does not count either, so "out/" stands before a full 4096 bytes of name. For "d/"
// and 5000 times 'n' the message holds 2 + 4094 = 4096 bytes. The line of 'M' uses the length
// character of a full data line, so a remainder wrongly taken for data would show.
INSTANTIATE_TEST_SUITE_P(Length, WholeBeginLine,
                         testing::Values(
                             // Taken whole, refused by the file system (more than 255 bytes).
                             LineCase{"name_of_256",
                                      "begin 644 " + repeat('n', 256) + "\n",
                                      {},
                                      {},
                                      cant_open(repeat('n', 256)),
                                      20},
                             LineCase{"name_of_4096",
                                      "begin 644 " + repeat('n', 4096) + "\n",
                                      {},
                                      {},
                                      cant_open(repeat('n', 4096)),
                                      20},
                             LineCase{"name_of_4096_then_spaces",
                                      "begin 644 " + repeat('n', 4096) + "    \t\n",
                                      {},
                                      {},
                                      cant_open(repeat('n', 4096)),
                                      20},
                             // Longer than 4096 bytes: refused, and shown by its first 4096 bytes.
                             LineCase{"name_of_4097",
                                      "begin 644 " + repeat('n', 4097) + "\n",
                                      {},
                                      {},
                                      cant_open(repeat('n', 4096)),
                                      20},
                             LineCase{"name_of_4097_with_prefix",
                                      "begin 644 " + repeat('n', 4097) + "\n",
                                      {"TO", "out/"},
                                      {},
                                      cant_open("out/" + repeat('n', 4096)),
                                      20},
                             LineCase{"name_of_4097_with_dir",
                                      "begin 644 " + repeat('n', 4097) + "\n",
                                      {"TO", "out"},
                                      {},
                                      cant_open("out/" + repeat('n', 4096)),
                                      20},
                             // The spaces inside count: 5002 bytes of name.
                             LineCase{"spaces_inside_past_4096",
                                      "begin 644 a" + std::string(5000, ' ') + "b\n",
                                      {},
                                      {},
                                      cant_open("a" + std::string(4095, ' ')),
                                      20},
                             // A name too long is shown as it came, its directory part too.
                             LineCase{"slash_inside_a_long_name",
                                      "begin 644 d/" + repeat('n', 5000) + "\n",
                                      {},
                                      {},
                                      cant_open("d/" + repeat('n', 4094)),
                                      20},
                             // Within 4096 bytes it is reduced to its last component first.
                             LineCase{"dir_part_then_4000",
                                      "begin 644 d/" + repeat('n', 4000) + "\n",
                                      {},
                                      {},
                                      cant_open(repeat('n', 4000)),
                                      20},
                             // A slash past the first 4096 bytes does not shorten the name.
                             LineCase{"slash_past_4096",
                                      "begin 644 " + repeat('n', 5000) + "/x\n",
                                      {},
                                      {},
                                      cant_open(repeat('n', 4096)),
                                      20},
                             LineCase{"short_name_then_spaces",
                                      "begin 644 short" + std::string(100000, ' ') + "\n",
                                      {},
                                      {{"short", "abc"}}},
                             // With a file as destination the line is read through to its end:
                             // the data starts on the next line.
                             LineCase{"long_line_to_file",
                                      "begin 644 " + repeat('n', 100000) + "\n",
                                      {"TO", "new.bin"},
                                      {{"new.bin", "abc"}}},
                             // Without a mode it is other text, even to a file.
                             LineCase{"long_line_without_mode_to_file",
                                      "begin " + std::string(100000, 'x') + "\n",
                                      {"TO", "new.bin"},
                                      {},
                                      "ERROR: no `begin' line!\n",
                                      20},
                             LineCase{"long_line_of_data_characters_to_file",
                                      "begin 644 " + std::string(100000, 'M') + "\n",
                                      {"TO", "new.bin"},
                                      {{"new.bin", "abc"}}}),
                         test::by_label);

// Begin lines far too long to store, made by a pipe as the run reads them.
struct HugeCase {
    const char* label;
    std::string line_script; // writes the begin line without its line feed
    // Pasted unquoted after $T, so the shell splits it into words; empty means a run without
    // arguments, reading standard input.
    std::string args;
    // Files expected besides the directory "out", which the test makes itself; empty means that
    // none may be left.
    Files created;
    std::string err;
    // Status of the pipeline under pipefail: 0 needs both the writing side and the binary to
    // succeed, while a failure of the binary, being the last command, is the one reported.
    int status;
};

// Kept apart from WholeBeginLine because the line is given as shell commands, not as a string: the
// test process does not have to hold a gigabyte itself.
class HugeBeginLine : public testing::TestWithParam<HugeCase> {};

TEST_P(HugeBeginLine, IsReadInBoundedMemory) {
    const auto& c = GetParam();
    TempDir dir;
    // Made for every case, also those that do not name it, so the expected tree below can list it
    // without a condition.
    fs::create_directory(dir / "out");
    // The doubled backslashes leave \n for the shell's printf to turn into line feeds; the first
    // one ends the begin line. The section after it decodes to "abc": '#' is length 3, "86)C" the
    // three bytes, and 'F' the checksum, (97 + 98 + 99) % 64 = 38. The parentheses send the output
    // of all the commands into the one pipe.
    const auto r = run_shell(dir, "set -o pipefail; (" + c.line_script +
                                      "; printf '\\n#86)CF\\n``\\nend\\n') | $T " + c.args);
    e2e::expect_outcome(r, "", c.err, c.status);
    // Correct output is not enough here: storing a 1 GiB line would take 1048576 KiB and could
    // still give the right message.
    EXPECT_LT(r.max_rss_kib, rss_bound_kib);
    // Compares the whole tree, so a stray or partly written file fails the case as well.
    EXPECT_EQ(dir.files(), e2e::with_files({{"out", "<dir>"}}, c.created));
}

// The zero bytes become 'n' on their way through the pipe, so the name is 1073741824 characters
// long without being stored anywhere. The commands print no line feed, because the test adds it.
const std::string gib_of_n = "printf 'begin 644 '; head -c 1G /dev/zero | tr '\\0' n";

// The refused names appear twice in the expected text, in the message about opening and in the
// closing one about what was not written, both cut to 4096 bytes after any prefix. The gigabyte of
// spaces must be read to its end before "short" is known to be the whole name. With new.bin as
// destination the name does not matter, but the line must still be passed over exactly for "abc"
// to come out.
INSTANTIATE_TEST_SUITE_P(
    Pipes, HugeBeginLine,
    testing::Values(HugeCase{"name_of_1GiB",
                             gib_of_n,
                             "",
                             {},
                             cant_open(repeat('n', 4096)) +
                                 test::not_whole(1, {repeat('n', 4096) + " (not written)"}),
                             20},
                    HugeCase{
                        "name_of_1GiB_with_prefix",
                        gib_of_n,
                        "TO out/",
                        {},
                        cant_open("out/" + repeat('n', 4096)) +
                            test::not_whole(1, {"out/" + repeat('n', 4096) + " (not written)"}),
                        20},
                    HugeCase{"short_name_then_1GiB_of_spaces",
                             "printf 'begin 644 short'; head -c 1G /dev/zero | tr '\\0' ' '",
                             "",
                             {{"short", "abc"}},
                             "",
                             0},
                    HugeCase{"line_of_16MiB_to_file",
                             "printf 'begin 644 '; head -c 16M /dev/zero | tr '\\0' n",
                             "TO new.bin",
                             {{"new.bin", "abc"}},
                             "",
                             0}),
    test::by_label);

} // namespace
