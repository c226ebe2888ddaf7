// Decoding through the real binary: round trips through the encoder, every
// destination form and the scans of damaged and unusual input (the table
// in scan_cases.cpp, which the library's tests run too) with their exact
// messages and statuses, for uuencode and base64 sections alike (a kind
// column in those tables), and the rules that keep a section from writing
// where it must not.
#include "e2e_support.hpp"
#include "scan_cases.hpp"
#include "test_support.hpp"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

using namespace std::string_literals;
using e2e::Files;
using e2e::run_shell;
using e2e::run_tool;
using e2e::TempDir;
using scan::abc_line;
using scan::abc_section;
using scan::base64_abc_section;
using scan::bytes;
using scan::mismatch;
using scan::section;
using scan::trailer3;
using scan::x45_line;
using scan::xyz_line;
using test::base64_section;
using test::cant_open;
using test::invalid;
using test::no_begin;
using test::no_end;
using test::padding;
using test::partial;
using test::PrintTo;
using test::random_bytes;
using test::repeat;
using test::same_bytes;
namespace fs = std::filesystem;

// The kind of section a table row holds; it names the row with its label.
enum class Kind { uu, base64 };

// Builds the test name from both fields because many labels occur once per kind: the two "no_to"
// rows become uu_no_to and base64_no_to. GoogleTest refuses duplicate parameter names within one
// instantiation, so the label alone would not do for these tables.
constexpr auto by_kind_and_label = [](const auto& info) {
    return std::string(info.param.kind == Kind::uu ? "uu_" : "base64_") + info.param.label;
};

// A second section, well past any small read of the line before it.
const std::string later_section =
    repeat("filler text\n", 2000) + section("u.bin", xyz_line, trailer3);

// Gives only the first of the lines a failed write prints. The tests append the "tarnwick:" line
// with the system's reason and the closing summary themselves, so the path has to be spelled the
// same way in each of them.
std::string write_error(const std::string& path) {
    return "ERROR: error writing to " + path + "\n";
}

// ---------------------------------------------------------------------------
// Round trips: encode with the binary, decode with it, get the bytes back.

class FileRoundTrip : public testing::TestWithParam<std::size_t> {};

// Encodes to in.uu, deletes the source, then decodes in the same directory, so in.bin can only
// come back out of the encoded text. The name is not given to the decode run; it has to come from
// the begin line.
TEST_P(FileRoundTrip, GivesBackEveryByte) {
    const std::string data = random_bytes(GetParam(), GetParam());
    TempDir dir;
    dir.write("in.bin", data);
    const auto enc = run_tool(dir, {"in.bin", "A", "TO", "in.uu"});
    ASSERT_EQ(enc.status, 0) << enc.out << enc.err;
    // Without this removal a decoder that wrote nothing would still pass, since the original
    // in.bin would be found and compared with itself.
    fs::remove(dir / "in.bin");

    const auto r = run_tool(dir, {"in.uu"});
    e2e::expect_outcome(r, "", "", 0);
    auto files = dir.files();
    // Erasing by key checks that the encoded input survived the decode run and takes it out of the
    // map, so that the next check can demand exactly one other file.
    EXPECT_EQ(files.erase("in.uu"), 1u);
    // ASSERT rather than EXPECT: files.begin() is dereferenced next, which is undefined on an
    // empty map.
    ASSERT_EQ(files.size(), 1u);
    ASSERT_EQ(files.begin()->first, "in.bin");
    EXPECT_TRUE(same_bytes(files.begin()->second, data));
}

// A full uuencode line carries 45 bytes in groups of three. So 0 to 3 cover the empty file and
// partial or whole groups, 44 to 46 sit around one full line, and 90 is exactly two. 65537 is one
// byte past 64 KiB, and the largest sizes run over many thousands of lines.
INSTANTIATE_TEST_SUITE_P(Sizes, FileRoundTrip,
                         testing::Values(0, 1, 2, 3, 44, 45, 46, 90, 1000, 65537, 1234567, 3000001),
                         [](const auto& p) { return "size_" + std::to_string(p.param); });

// A plain TEST may share the fixture's name, since the parameterized tests are registered as
// Sizes/FileRoundTrip. Here the encoder writes to the pipe and the decoder reads standard input.
// Because out/ exists, TO out means "into it", and the file name still comes from the begin line.
TEST(FileRoundTrip, ThroughAPipeIntoADirectory) {
    const std::string data = random_bytes(100003, 100003);
    TempDir dir;
    dir.write("in.bin", data);
    fs::create_directory(dir / "out");
    // A pipeline's status is normally that of its last command alone. With pipefail a failing
    // encoder shows in r.status too, even if the decoder ends well. The option needs a shell that
    // knows it, such as bash.
    const auto r = run_shell(dir, "set -o pipefail; $T in.bin A | $T TO out");
    e2e::expect_outcome(r, "", "", 0);
    EXPECT_TRUE(same_bytes(dir.read("out/in.bin"), data));
}

// Names as the encoder writes them come back whole: spaces, long names.
struct NameRoundTripCase {
    // Becomes part of the GoogleTest name through by_label, so it must be unique within its table
    // and hold only letters, digits and underscores. The same holds for the label of each case
    // struct below.
    const char* label;
    std::string name;
};

class NameRoundTrip : public testing::TestWithParam<NameRoundTripCase> {};

// Runs the round trip with a fixed content, so only the name can go wrong. The name travels as one
// element of the argument list, not through a shell, and so its spaces need no quoting.
TEST_P(NameRoundTrip, GivesBackTheName) {
    const std::string& name = GetParam().name;
    TempDir dir;
    dir.write(name, "abc");
    ASSERT_EQ(run_tool(dir, {name, "A", "TO", "in.uu"}).status, 0);
    // The decoder has to create the name again from the begin line; left in place, the old file
    // would satisfy the final comparison by itself.
    fs::remove(dir / name);
    const auto r = run_tool(dir, {"in.uu"});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    auto files = dir.files();
    files.erase("in.uu");
    EXPECT_EQ(files, (Files{{name, "abc"}}));
}

// 255 bytes is the longest single file name common file systems accept, so that row cannot grow.
// The last row is 204 bytes, and its \xE9 bytes are not valid UTF-8, so the file system must take
// names as plain bytes. In "\xE9t" the escape ends before the t, which is no hex digit.
INSTANTIATE_TEST_SUITE_P(Names, NameRoundTrip,
                         testing::Values(NameRoundTripCase{"inner_space", "my file.txt"},
                                         NameRoundTripCase{"two_inner_spaces", "a  b"},
                                         NameRoundTripCase{"length_68", repeat('n', 68)},
                                         NameRoundTripCase{"length_69", repeat('n', 69)},
                                         NameRoundTripCase{"length_100", repeat('n', 100)},
                                         NameRoundTripCase{"length_255", repeat('n', 255)},
                                         NameRoundTripCase{"latin1_bytes_and_space",
                                                           "\xE9t\xE9 " + repeat('x', 200)}),
                         test::by_label);

// ---------------------------------------------------------------------------
// Destinations, for sections of both kinds. Every case starts from an empty
// directory out/ and the input file of its kind: in.uu (a section named
// t.bin holding "abc") or in.txt (a base64 section named t.bin holding
// "ABC"), unless the case brings an input of its own; the same input is on
// standard input.

struct DestCase {
    // Rows fill this struct by position. The defaults let a successful run stop after the created
    // files, but a row that brings its own input must first spell out the output, the errors and
    // the status.
    const char* label;
    Kind kind;
    std::vector<std::string> items;
    // Only what the run adds. The input file and the empty out/ are merged in by the test, so a
    // row lists neither of them.
    Files created;
    std::string out = "";
    std::string err = "";
    int status = 0;
    std::string input = ""; // empty: the kind's section of "abc" or "ABC"
};

std::string input_name(Kind kind) {
    return kind == Kind::uu ? "in.uu" : "in.txt";
}

// An empty input field means "use the default", so a row of this table cannot ask for a truly
// empty input.
std::string input_of(const DestCase& c) {
    if (!c.input.empty()) return c.input;
    return c.kind == Kind::uu ? abc_section : base64_abc_section;
}

class Destination : public testing::TestWithParam<DestCase> {};

// The same bytes are placed in a file and on standard input, so rows that name the file and rows
// that name none share one body. The final comparison covers the whole directory: a stray file, a
// changed input or an output in the wrong place fails it as surely as a missing one.
TEST_P(Destination, WritesWhereItShould) {
    const auto& c = GetParam();
    const std::string input = input_of(c);
    TempDir dir;
    dir.write(input_name(c.kind), input);
    fs::create_directory(dir / "out");
    const auto r = run_tool(dir, c.items, input);
    e2e::expect_outcome(r, c.out, c.err, c.status);
    EXPECT_EQ(dir.files(),
              e2e::with_files({{input_name(c.kind), input}, {"out", "<dir>"}}, c.created));
}

// "eHl6" is "xyz" in base64: the bytes 78 79 7A split into the six-bit values 30, 7, 37 and 58,
// which are the characters e, H, l and 6. The second section has its own name, so the directory
// rows can tell the two apart.
const std::string two_base64 = base64_abc_section + base64_section("u.bin", "eHl6\n");
const std::string uu_a = section("a.txt", abc_line, trailer3);

// The number given to not_whole counts the sections met, including those that came out well: two
// sections with the second refused give 2. In the refusals the first section's bytes stay in the
// file. The damaged rows show what is kept: "QUJDeHl" leaves "ABC", since the last three
// characters make no full group, and "QQ==" followed by more data leaves the single "A" that came
// before the padding.
INSTANTIATE_TEST_SUITE_P(
    Forms, Destination,
    testing::Values(
        DestCase{"no_to", Kind::uu, {"in.uu"}, {{"t.bin", "abc"}}},
        DestCase{"no_to", Kind::base64, {"in.txt"}, {{"t.bin", "ABC"}}},
        DestCase{"no_to_from_stdin", Kind::uu, {}, {{"t.bin", "abc"}}},
        DestCase{"no_to_from_stdin", Kind::base64, {}, {{"t.bin", "ABC"}}},
        DestCase{"decode_switch", Kind::uu, {"X", "in.uu"}, {{"t.bin", "abc"}}},
        DestCase{"decode_switch", Kind::base64, {"X", "in.txt"}, {{"t.bin", "ABC"}}},
        DestCase{"to_new_file", Kind::uu, {"in.uu", "TO", "new.bin"}, {{"new.bin", "abc"}}},
        DestCase{"to_new_file", Kind::base64, {"in.txt", "TO", "new.bin"}, {{"new.bin", "ABC"}}},
        DestCase{"dest_new_file", Kind::uu, {"in.uu", "DEST", "new.bin"}, {{"new.bin", "abc"}}},
        DestCase{"to_equals_new_file", Kind::uu, {"in.uu", "TO=new.bin"}, {{"new.bin", "abc"}}},
        DestCase{
            "to_equals_new_file", Kind::base64, {"in.txt", "TO=new.bin"}, {{"new.bin", "ABC"}}},
        DestCase{"to_new_file_in_dir",
                 Kind::uu,
                 {"in.uu", "TO", "out/new.bin"},
                 {{"out/new.bin", "abc"}}},
        DestCase{"to_new_file_in_dir",
                 Kind::base64,
                 {"in.txt", "TO", "out/new.bin"},
                 {{"out/new.bin", "ABC"}}},
        DestCase{"to_existing_dir", Kind::uu, {"in.uu", "TO", "out"}, {{"out/t.bin", "abc"}}},
        DestCase{"to_existing_dir", Kind::base64, {"in.txt", "TO", "out"}, {{"out/t.bin", "ABC"}}},
        DestCase{
            "to_existing_dir_slash", Kind::uu, {"in.uu", "TO", "out/"}, {{"out/t.bin", "abc"}}},
        DestCase{"to_existing_dir_slash",
                 Kind::base64,
                 {"in.txt", "TO", "out/"},
                 {{"out/t.bin", "ABC"}}},
        DestCase{"to_dir_from_stdin", Kind::uu, {"TO", "out"}, {{"out/t.bin", "abc"}}},
        DestCase{"to_dir_from_stdin", Kind::base64, {"TO", "out"}, {{"out/t.bin", "ABC"}}},
        // A prefix is glued to the name as it is.
        DestCase{"to_colon_prefix", Kind::uu, {"in.uu", "TO", "pre:"}, {{"pre:t.bin", "abc"}}},
        DestCase{"to_colon_prefix", Kind::base64, {"in.txt", "TO", "pre:"}, {{"pre:t.bin", "ABC"}}},
        DestCase{"to_colon_prefix_in_dir",
                 Kind::uu,
                 {"in.uu", "TO", "out/v:"},
                 {{"out/v:t.bin", "abc"}}},
        DestCase{"to_colon_prefix_in_dir",
                 Kind::base64,
                 {"in.txt", "TO", "out/v:"},
                 {{"out/v:t.bin", "ABC"}}},
        // A prefix ending in '/' is not checked; opening in it fails.
        DestCase{"to_missing_dir_prefix",
                 Kind::uu,
                 {"in.uu", "TO", "none/"},
                 {},
                 "",
                 cant_open("none/t.bin") + "tarnwick: none/: No such file or directory\n" +
                     test::not_whole(1, {"none/t.bin (not written)"}),
                 20},
        DestCase{"to_missing_dir_prefix",
                 Kind::base64,
                 {"in.txt", "TO", "none/"},
                 {},
                 "",
                 cant_open("none/t.bin") + "tarnwick: none/: No such file or directory\n" +
                     test::not_whole(1, {"none/t.bin (not written)"}),
                 20},
        DestCase{"to_stdout", Kind::base64, {"in.txt", "TO", "/dev/stdout"}, {}, "ABC"},
        DestCase{"to_dev_null", Kind::base64, {"in.txt", "TO", "/dev/null"}, {}},
        // A begin line without a mode is other text, whatever the destination.
        DestCase{"no_fields_to_file",
                 Kind::base64,
                 {"TO", "new.bin"},
                 {},
                 "",
                 no_begin,
                 20,
                 "begin-base64 \nQUJD\n====\n"},
        DestCase{"dotdot_to_file",
                 Kind::base64,
                 {"TO", "new.bin"},
                 {{"new.bin", "ABC"}},
                 "",
                 "",
                 0,
                 "begin-base64 644 ..\nQUJD\n====\n"},
        DestCase{"no_fields_to_dir",
                 Kind::base64,
                 {"TO", "out"},
                 {},
                 "",
                 no_begin,
                 20,
                 "begin-base64 \nQUJD\n====\n"},
        DestCase{"no_name_to_prefix",
                 Kind::base64,
                 {"TO", "p:"},
                 {},
                 "",
                 cant_open("p:") + test::not_whole(1, {"p: (not written)"}),
                 20,
                 "begin-base64 644\nQUJD\n====\n"},
        // A typed file or standard output takes one section.
        DestCase{"two_sections_to_file",
                 Kind::base64,
                 {"in.txt", "TO", "new.bin"},
                 {{"new.bin", "ABC"}},
                 "",
                 cant_open("new.bin") +
                     "tarnwick: new.bin: a file typed as TO takes one section; for a directory, "
                     "give TO new.bin/\n" +
                     test::not_whole(2, {"new.bin (not written)"}),
                 20,
                 two_base64},
        DestCase{"two_kinds_to_file",
                 Kind::base64,
                 {"in.txt", "TO", "new.bin"},
                 {{"new.bin", "ABC"}},
                 "",
                 cant_open("new.bin") +
                     "tarnwick: new.bin: a file typed as TO takes one section; for a directory, "
                     "give TO new.bin/\n" +
                     test::not_whole(2, {"new.bin (not written)"}),
                 20,
                 base64_abc_section + uu_a},
        DestCase{"own_then_base64_to_file",
                 Kind::base64,
                 {"in.txt", "TO", "new.bin"},
                 {{"new.bin", "abc"}},
                 "",
                 cant_open("new.bin") +
                     "tarnwick: new.bin: a file typed as TO takes one section; for a directory, "
                     "give TO new.bin/\n" +
                     test::not_whole(2, {"new.bin (not written)"}),
                 20,
                 uu_a + base64_abc_section},
        DestCase{"two_sections_to_stdout",
                 Kind::base64,
                 {"in.txt", "TO", "/dev/stdout"},
                 {},
                 "ABC",
                 cant_open("/dev/stdout") + test::not_whole(2, {"/dev/stdout (not written)"}),
                 20,
                 two_base64},
        // A device takes every section.
        DestCase{"two_sections_to_dev_null",
                 Kind::base64,
                 {"in.txt", "TO", "/dev/null"},
                 {},
                 "",
                 "",
                 0,
                 two_base64},
        DestCase{"two_sections_to_dir",
                 Kind::base64,
                 {"in.txt", "TO", "out"},
                 {{"out/t.bin", "ABC"}, {"out/u.bin", "xyz"}},
                 "",
                 "",
                 0,
                 two_base64},
        DestCase{"damage_to_stdout",
                 Kind::base64,
                 {"in.txt", "TO", "/dev/stdout"},
                 {},
                 "ABC",
                 invalid("/dev/stdout", 2) + test::not_whole(1, {"/dev/stdout (bad data)"}),
                 20,
                 base64_section("t.bin", "QUJD\n*\n")},
        DestCase{"damage_to_file",
                 Kind::base64,
                 {"in.txt", "TO", "new.bin"},
                 {{"new.bin", "ABC"}},
                 "",
                 partial("new.bin") + test::not_whole(1, {"new.bin (bad data)"}),
                 20,
                 base64_section("t.bin", "QUJDeHl\n")},
        DestCase{"damage_in_dir",
                 Kind::base64,
                 {"in.txt", "TO", "out/"},
                 {{"out/t.bin", "A"}},
                 "",
                 padding("out/t.bin", 2) + test::not_whole(1, {"out/t.bin (bad data)"}),
                 20,
                 base64_section("t.bin", "QQ==\nQQ==\n")}),
    by_kind_and_label);

// A line without a mode is other text, whatever the destination; with a
// file as destination the name is not read, with a prefix it must be there.
using FieldsCase = e2e::BeginLineCase;

class BeginFields : public testing::TestWithParam<FieldsCase> {};

// The checks are made by the helper shared through e2e_support, and BeginLineCase is its row type;
// a new column has to be added there, not here.
TEST_P(BeginFields, AreReadOnlyToNameTheOutput) {
    e2e::expect_begin_line_run(GetParam());
}

// The two rows with "begin 644" differ only in destination. A typed file needs no name from the
// begin line, so the section is written. The prefix p: has nothing to be glued to, and the run
// fails instead of creating a file called "p:".
INSTANTIATE_TEST_SUITE_P(
    Unreadable, BeginFields,
    testing::Values(
        FieldsCase{"no_fields_to_file", "begin \n", {"TO", "new.bin"}, {}, no_begin, 20},
        FieldsCase{"no_mode_to_file", "begin xyz\n", {"TO", "new.bin"}, {}, no_begin, 20},
        FieldsCase{"no_name_to_file", "begin 644\n", {"TO", "new.bin"}, {{"new.bin", "abc"}}},
        FieldsCase{"no_fields_to_dir", "begin \n", {"TO", "out"}, {}, no_begin, 20},
        FieldsCase{"no_name_to_prefix", "begin 644\n", {"TO", "p:"}, {}, cant_open("p:"), 20}),
    test::by_label);

// A lone '?' reads the command line from standard input; the rest of it is
// the input of the decode run, none of it lost to the line read before.
struct PromptCase {
    const char* label;
    // The text typed at the prompt, with its newline. It is sent as the first line of standard
    // input, directly in front of the sections.
    std::string line;
    Files created;
};

class Prompt : public testing::TestWithParam<PromptCase> {};

// Passes only if reading the command line consumes just that line. Bytes read ahead and dropped
// would take the first section with them, so finding both t.bin and u.bin shows that nothing was
// lost.
TEST_P(Prompt, DecodesTheRestOfStandardInput) {
    const auto& c = GetParam();
    TempDir dir;
    fs::create_directory(dir / "out");
    // The second section lies behind 2000 filler lines of 12 bytes, 24000 bytes in all. A run that
    // only decoded what was buffered together with the command line would miss u.bin.
    const auto r = run_tool(dir, {"?"}, c.line + abc_section + later_section);
    e2e::expect_outcome(r, test::prompt, "", 0);
    EXPECT_EQ(dir.files(), e2e::with_files({{"out", "<dir>"}}, c.created));
}

// The empty line stands for a command without arguments, so the outputs land in the current
// directory. The other two lines show that arguments and the X switch are parsed from the typed
// line just as from the real command line.
INSTANTIATE_TEST_SUITE_P(
    Lines, Prompt,
    testing::Values(
        PromptCase{"empty_line", "\n", {{"t.bin", "abc"}, {"u.bin", "xyz"}}},
        PromptCase{"to_dir", "TO out\n", {{"out/t.bin", "abc"}, {"out/u.bin", "xyz"}}},
        PromptCase{"decode_switch", "X TO=out/\n", {{"out/t.bin", "abc"}, {"out/u.bin", "xyz"}}}),
    test::by_label);

// ---------------------------------------------------------------------------
// Several sections among other text.

const std::string two_sections_with_junk =
    "From: someone\nSubject: two files\n\nbeginning of the mail\n"s + "\nbegin 644 a.txt\n" +
    abc_line + trailer3 + "-- \n begin 644 indented.txt\n\"begin 644 quoted.txt\"\n" +
    "Begin 644 upper.txt\nbegin 600 b.txt\n" + xyz_line + abc_line + "``\nend\nsize 6\n" +
    "trailing text\n";

// The text above holds two real sections among near misses: an indented begin, a quoted one, one
// with a capital B, and a line that merely starts with "beginning". The second section has two
// data lines, which gives "xyzabc" and matches its size line of 6.
struct MultiCase {
    const char* label;
    std::vector<std::string> items;
    // Put in front of the expected names only; the tool is not given it. It must therefore agree
    // with what the items column asks for, with the slash written out even where the items say
    // just "out".
    std::string prefix;
};

class SeveralSections : public testing::TestWithParam<MultiCase> {};

// Compares the complete directory, so a near miss taken for a section would show up as an extra
// file such as indented.txt, quoted.txt or upper.txt.
TEST_P(SeveralSections, EachLandsUnderItsOwnName) {
    const auto& c = GetParam();
    TempDir dir;
    fs::create_directory(dir / "out");
    const auto r = run_tool(dir, c.items, two_sections_with_junk);
    e2e::expect_outcome(r, "", "", 0);
    EXPECT_EQ(
        dir.files(),
        (Files{{"out", "<dir>"}, {c.prefix + "a.txt", "abc"}, {c.prefix + "b.txt", "xyzabc"}}));
}

INSTANTIATE_TEST_SUITE_P(Destinations, SeveralSections,
                         testing::Values(MultiCase{"no_to", {}, ""},
                                         MultiCase{"to_dir", {"TO", "out"}, "out/"},
                                         MultiCase{"to_dir_slash", {"TO", "out/"}, "out/"}),
                         test::by_label);

class Scan : public testing::TestWithParam<scan::ScanCase> {};

// Damaged and unusual input on standard input, with no destination.
TEST_P(Scan, PrintsExactlyWhatItShould) {
    // The expected messages and the expected files are both worked out from the same row by the
    // scan helpers. The output must be empty, so nothing decoded may reach standard output when no
    // destination is given.
    const auto& c = GetParam();
    TempDir dir;
    const auto r = run_tool(dir, {}, c.input);
    e2e::expect_outcome(r, "", scan::expected_err(c), c.status);
    EXPECT_EQ(dir.files(), scan::files_left(c));
}

// One instantiation per table. Its first argument becomes a prefix of the test name, so two tables
// may use the same label while labels within one table must differ. A new table in scan_cases
// needs its own line here, or it is not run through the binary.
INSTANTIATE_TEST_SUITE_P(Sections, Scan, testing::ValuesIn(scan::sections()), test::by_label);
INSTANTIATE_TEST_SUITE_P(BeginLines, Scan, testing::ValuesIn(scan::begin_lines()), test::by_label);
INSTANTIATE_TEST_SUITE_P(EndAndSize, Scan, testing::ValuesIn(scan::end_and_size()), test::by_label);
INSTANTIATE_TEST_SUITE_P(DataLines, Scan, testing::ValuesIn(scan::data_lines()), test::by_label);
INSTANTIATE_TEST_SUITE_P(LongLines, Scan, testing::ValuesIn(scan::long_lines()), test::by_label);
INSTANTIATE_TEST_SUITE_P(Data, Scan, testing::ValuesIn(scan::data()), test::by_label);
INSTANTIATE_TEST_SUITE_P(Terminator, Scan, testing::ValuesIn(scan::terminator()), test::by_label);
INSTANTIATE_TEST_SUITE_P(Damage, Scan, testing::ValuesIn(scan::damage()), test::by_label);
INSTANTIATE_TEST_SUITE_P(Rules, Scan, testing::ValuesIn(scan::rules()), test::by_label);
INSTANTIATE_TEST_SUITE_P(OtherText, Scan, testing::ValuesIn(scan::other_text()), test::by_label);

// ---------------------------------------------------------------------------
// One odd line deep inside a long run of full lines: the ordinary lines
// around it take whatever fast path there is, the odd one must come out as
// the line rules say, with its true line number.

struct DeepCase {
    const char* label;
    // A complete line with its own line ending. The eol field is not applied to it, so the rows
    // where the whole file has CRLF write "\r\n" here as well.
    std::string odd;   // data line 20000
    // May be any length, and it is expected in the output even where the checksum is wrong: a
    // mismatch is reported, but the decoded bytes are kept.
    std::string bytes; // what it decodes to
    std::string err;   // with "d.bin" and the line number 20000
    int status;
    // Used after the begin, end and size lines and the full data lines around the odd one. The
    // default keeps most rows to five values.
    const char* eol = "\n"; // of every other line
};

class DeepLine : public testing::TestWithParam<DeepCase> {};

TEST_P(DeepLine, DecodesByTheLineRules) {
    const auto& c = GetParam();
    std::string full = x45_line;
    // Swaps the final newline of the sample line for the row's ending; this relies on x45_line
    // ending in exactly one '\n'.
    full.replace(full.size() - 1, 1, c.eol);
    const std::string decoded =
        std::string(19999 * 45, 'x') + c.bytes + std::string(10000 * 45, 'x');
    // The size line is computed from the expected bytes, so it agrees with the data even in rows
    // where the odd line is short. For a 45-byte odd line it says 1350000. A fixed number would
    // add a size complaint to the short_line row.
    const std::string input = "begin 644 d.bin" + std::string(c.eol) + repeat(full, 19999) + c.odd +
                              repeat(full, 10000) + "``" + c.eol + "end" + c.eol + "size " +
                              std::to_string(decoded.size()) + c.eol;
    TempDir dir;
    dir.write("in.uu", input);
    const auto r = run_tool(dir, {"in.uu"});
    e2e::expect_outcome(r, "", c.err, c.status);
    EXPECT_TRUE(same_bytes(dir.read("d.bin"), decoded));
}

// The group >'AX decodes to "xxx": its characters stand for 30, 7, 33 and 56, which join into the
// bytes 78 78 78. Fifteen of them make a full line without its length character and checksum, so
// the rows can vary both.
const std::string x_groups15 = repeat(">'AX", 15);
// Four times 62 is 24 bits that read FB EF BE. These bytes add up to 680, the number used in the
// checksum sum in the table below.
const std::string caret_bytes = repeat(bytes({0xFB, 0xEF, 0xBE}), 15);

// The checksum is the sum of the decoded bytes modulo 64: 45 * 120 = 5400 leaves 24, written as
// '8', so '9' and '7' are each off by one. The tilde has to read as '^', since simple masking
// would make it 30 and not 62. In high_bytes the length and checksum are 'M' and '8' with the top
// bit set, and they count as the plain characters. A missing checksum is a mismatch here, where
// the lines around it carry one.
INSTANTIATE_TEST_SUITE_P(
    LongRuns, DeepLine,
    testing::Values(
        DeepCase{"ordinary", x45_line, std::string(45, 'x'), "", 0},
        DeepCase{"bad_checksum", "M" + x_groups15 + "9\n", std::string(45, 'x'),
                 mismatch("d.bin", 20000) + test::not_whole(1, {"d.bin (checksum mismatch)"}), 20},
        DeepCase{"missing_checksum", "M" + x_groups15 + "\n", std::string(45, 'x'),
                 mismatch("d.bin", 20000) + test::not_whole(1, {"d.bin (checksum mismatch)"}), 20},
        DeepCase{"white_space_checksum", "M" + x_groups15 + "\t\n", std::string(45, 'x'),
                 mismatch("d.bin", 20000) + test::not_whole(1, {"d.bin (checksum mismatch)"}), 20},
        // Fifteen groups of '^' (62): 15 * 680 % 64 = 24, '8'.
        DeepCase{"carets", "M" + repeat("^^^^", 15) + "8\n", caret_bytes, "", 0},
        DeepCase{"tildes", "M" + repeat("~~~~", 15) + "8\n", caret_bytes, "", 0},
        DeepCase{"tilde_checksum", "M" + repeat("^^^^", 14) + "~^~^8\n", caret_bytes, "", 0},
        DeepCase{"crlf", "M" + x_groups15 + "8\r\n", std::string(45, 'x'), "", 0},
        DeepCase{"trailing_text", "M" + x_groups15 + "8 trailing text\n", std::string(45, 'x'), "",
                 0},
        DeepCase{"short_line", abc_line, "abc", "", 0},
        DeepCase{"high_bytes", "\xCD" + x_groups15 + "\xB8\n", std::string(45, 'x'), "", 0},
        // The line ends at the NUL: 21 'x', then 24 zero bytes; its checksum
        // column reads as a space, 0, against 21 * 120 % 64 = 24.
        DeepCase{"nul_inside", "M" + repeat(">'AX", 7) + "\0"s + repeat(">'AX", 8) + "8\n",
                 std::string(21, 'x') + std::string(24, '\0'),
                 mismatch("d.bin", 20000) + test::not_whole(1, {"d.bin (checksum mismatch)"}), 20},
        DeepCase{"all_lines_crlf", "M" + x_groups15 + "8\r\n", std::string(45, 'x'), "", 0, "\r\n"},
        DeepCase{"all_lines_crlf_bad_checksum", "M" + x_groups15 + "7\r\n", std::string(45, 'x'),
                 mismatch("d.bin", 20000) + test::not_whole(1, {"d.bin (checksum mismatch)"}), 20,
                 "\r\n"}),
    test::by_label);

// An empty line that no end line follows is other text: the data go on.
TEST(DeepLine, EmptyLineInsideTheDataIsOtherText) {
    // The line after the empty one is ordinary data, so the section must continue: 19999 + 10000
    // lines give 29999 * 45 bytes. There is no size line, so the comparison of the output alone
    // would reveal lines dropped after the gap.
    const std::string input = "begin 644 d.bin\n" + repeat(x45_line, 19999) + "\n" +
                              repeat(x45_line, 10000) + "``\nend\n";
    TempDir dir;
    dir.write("in.uu", input);
    const auto r = run_tool(dir, {"in.uu"});
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(same_bytes(dir.read("d.bin"), std::string(29999 * 45, 'x')));
}

// Exactly n bytes of text lines that hold no section.
std::string junk(std::size_t n) {
    std::string out;
    while (out.size() < n) {
        // The loop condition keeps the subtraction above zero, so len is at least 1 and there is
        // room for the newline. junk(100) gives lines of 71 and 29 bytes; a remainder of 1 gives a
        // bare newline. Ending on a newline matters because the caller puts a begin line directly
        // after this text.
        const std::size_t len = std::min<std::size_t>(n - out.size(), 71);
        out.append(len - 1, 'j').append("\n");
    }
    return out;
}

// The input is read in large blocks; whichever line of a section the end of
// the first block cuts, it reads the same.
TEST(BlockBoundary, CutsNoLineDifferently) {
    // Three full lines and "abc" make 3 * 45 + 3 = 138 bytes, the value on the size line. The two
    // must be changed together, or each pass would report a wrong size.
    const std::string sec = section("s.bin", repeat(x45_line, 3) + abc_line, "``\nend\nsize 138\n");
    // This has to follow the decoder's read size. If the first block ended elsewhere, the loop
    // would still pass, but the cut could fall into the filler and the test would no longer
    // exercise what it is for.
    constexpr std::size_t block = 256 * 1024;
    // Moves the section back one byte per pass. At 0 it starts exactly on the boundary, at
    // sec.size() it ends exactly on it, and in between the cut falls at each position inside it.
    // Hence the <= in the condition. Each pass starts the tool once.
    for (std::size_t back = 0; back <= sec.size(); ++back) {
        SCOPED_TRACE("section starts " + std::to_string(back) + " bytes before the boundary");
        TempDir dir;
        // The filler is exactly block - back bytes long, which places the section. The second
        // section, after 100 more bytes of filler, shows that scanning goes on correctly once the
        // cut has been passed.
        const std::string input =
            junk(block - back) + sec + junk(100) + section("u.bin", abc_line, trailer3);
        dir.write("in.uu", input);
        const auto r = run_tool(dir, {"in.uu"});
        // The ASSERTs end the loop at the first offset that fails, and the trace message names
        // that offset; EXPECT would repeat the same failure for many offsets.
        ASSERT_EQ(r.err, "");
        ASSERT_EQ(r.status, 0);
        auto files = dir.files();
        ASSERT_EQ(files.erase("in.uu"), 1u);
        ASSERT_EQ(files, (Files{{"s.bin", std::string(135, 'x') + "abc"}, {"u.bin", "abc"}}));
    }
}

// ---------------------------------------------------------------------------
// Classic uuencode text as common tools write it: no checksum column, grave
// accents or spaces for zero, no size line. Written out by hand.

struct ClassicCase {
    const char* label;
    std::string text;
    // The name on the begin line of the text, and so the file expected next to mail.txt.
    std::string name;
    std::string decoded;
};

class Classic : public testing::TestWithParam<ClassicCase> {};

// Demands silence and status 0: a section in which no line has a checksum and no size line follows
// is whole, not damaged. The mail headers in front of a section must not cause a message either.
TEST_P(Classic, Decodes) {
    const auto& c = GetParam();
    TempDir dir;
    dir.write("mail.txt", c.text);
    const auto r = run_tool(dir, {"mail.txt"});
    e2e::expect_outcome(r, "", "", 0);
    EXPECT_EQ(dir.files(), (Files{{"mail.txt", c.text}, {c.name, c.decoded}}));
}

// In "$    00  " the length is 4. The first group is four spaces, three zero bytes; in the second,
// "00" is 16 and 16, whose first eight bits are 41 hex, 'A'. In "!80``" the values 24 and 16 give
// 'a' the same way, and the accents only fill the group. "86)C" is "abc".
INSTANTIATE_TEST_SUITE_P(
    Fixtures, Classic,
    testing::Values(
        // "Hello\n": groups "2&5L" (H e l) and ";&\*" (l o LF).
        ClassicCase{
            "grave_accents",
            "From: a@example.org\nSubject: hello\n\nbegin 644 hello.txt\n&2&5L;&\\*\n`\nend\n",
            "hello.txt", "Hello\n"},
        ClassicCase{"grave_accents_crlf", "begin 755 hi.sh\r\n&2&5L;&\\*\r\n`\r\nend\r\n", "hi.sh",
                    "Hello\n"},
        // Three zero bytes and 'A', zero filler, spaces for zero; a space ends the data.
        ClassicCase{"spaces", "begin 644 zeros.bin\n$    00  \n \nend\n", "zeros.bin", "\0\0\0A"s},
        // A full line of fifteen "abc" and a line with one 'a' and zero filler.
        ClassicCase{"full_and_short_line",
                    "begin 644 abc.txt\nM" + repeat("86)C", 15) + "\n!80``\n`\nend\n", "abc.txt",
                    repeat("abc", 15) + "a"}),
    test::by_label);

// ---------------------------------------------------------------------------
// Names from begin lines are reduced to their last component; the run starts
// in work/ so that a name escaping it would still land inside the test's
// directory.

struct NameCase {
    const char* label;
    // Goes on the begin line exactly as written, so it plays the part of a name chosen by whoever
    // made the input.
    std::string name;
    // Shell text appended to the command, empty for no arguments. The shell splits it into words,
    // which is how "TO out/" becomes two arguments.
    std::string args;
    Files created;
    std::string err = "";
    int status = 0;
};

class BeginName : public testing::TestWithParam<NameCase> {};

// Lists the tree from the directory above work/, so a file written to the parent would be seen
// there and not just be absent from work/. The exec makes the tool replace the shell, so the
// status is the tool's own.
TEST_P(BeginName, NeverLeavesTheDestination) {
    const auto& c = GetParam();
    TempDir dir;
    fs::create_directories(dir / "work/out");
    // Exists so that a name such as sub/x could really be opened if it were used whole; the file
    // would then appear in work/sub and fail the comparison.
    fs::create_directories(dir / "work/sub");
    const auto r =
        run_shell(dir, "cd work && exec $T " + c.args, section(c.name, abc_line, trailer3));
    e2e::expect_outcome(r, "", c.err, c.status);
    EXPECT_EQ(dir.files(),
              e2e::with_files({{"work", "<dir>"}, {"work/out", "<dir>"}, {"work/sub", "<dir>"}},
                              c.created));
}

// What follows the last slash is the name: "../x" gives "x", and with the prefix p: it becomes
// "p:x". "x/" and "/" give an empty name, which cannot be opened, so the message shows an empty
// path, or "out/" after a directory. "." and ".." pass through the reduction unchanged and fail at
// opening, since they are directories. The last two rows keep their "../" because it is in the
// destination argument, not in the begin line.
INSTANTIATE_TEST_SUITE_P(
    PathSafety, BeginName,
    testing::Values(
        NameCase{"parent", "../x", "", {{"work/x", "abc"}}},
        NameCase{"grandparent", "../../x", "", {{"work/x", "abc"}}},
        NameCase{"into_subdir", "sub/x", "", {{"work/x", "abc"}}},
        NameCase{"parent_with_prefix", "../x", "TO out/", {{"work/out/x", "abc"}}},
        NameCase{"parent_with_dir", "../../x", "TO out", {{"work/out/x", "abc"}}},
        NameCase{"parent_with_colon_prefix", "../x", "TO p:", {{"work/p:x", "abc"}}},
        NameCase{
            "dotdot", "..", "", {}, cant_open("..") + test::not_whole(1, {".. (not written)"}), 20},
        NameCase{"dot", ".", "", {}, cant_open(".") + test::not_whole(1, {". (not written)"}), 20},
        NameCase{"dotdot_after_dir",
                 "sub/..",
                 "",
                 {},
                 cant_open("..") + test::not_whole(1, {".. (not written)"}),
                 20},
        NameCase{"trailing_slash",
                 "x/",
                 "",
                 {},
                 cant_open("") + test::not_whole(1, {" (not written)"}),
                 20},
        NameCase{
            "slash_alone", "/", "", {}, cant_open("") + test::not_whole(1, {" (not written)"}), 20},
        NameCase{"dotdot_with_prefix",
                 "..",
                 "TO out/",
                 {},
                 cant_open("out/..") + test::not_whole(1, {"out/.. (not written)"}),
                 20},
        NameCase{"trailing_slash_with_prefix",
                 "x/",
                 "TO out",
                 {},
                 cant_open("out/") + test::not_whole(1, {"out/ (not written)"}),
                 20},
        // What the user typed is used as typed.
        NameCase{"to_file_typed_outside", "../x", "TO ../typed.bin", {{"typed.bin", "abc"}}},
        NameCase{"to_prefix_typed_outside", "../x", "TO ../", {{"x", "abc"}}}),
    test::by_label);

// The elsewhere directory exists, so a decoder that used the absolute name as given would succeed
// and leave elsewhere/x. The listing therefore tells the two behaviours apart, not just success
// from failure.
TEST(BeginName, AbsoluteNameIsReducedToItsLastComponent) {
    TempDir dir;
    fs::create_directory(dir / "work");
    fs::create_directory(dir / "elsewhere");
    const std::string name = (dir / "elsewhere" / "x").string();
    // The length depends on where the temporary directory lies. With a very long path the test
    // stops here with a clear failure instead of running on a name longer than it was written for.
    ASSERT_LE(name.size(), 68u);
    const auto r = run_shell(dir, "cd work && exec $T", section(name, abc_line, trailer3));
    e2e::expect_outcome(r, "", "", 0);
    EXPECT_EQ(dir.files(), (Files{{"elsewhere", "<dir>"}, {"work", "<dir>"}, {"work/x", "abc"}}));
}

// ---------------------------------------------------------------------------
// Symbolic links at a name from a begin line are never followed; links that
// the user typed are.

struct LinkCase {
    const char* label;
    // A plain function pointer, so the lambdas in the table cannot capture; they reach the test's
    // directory only through the argument.
    void (*setup)(const TempDir&);
    std::vector<std::string> items;
    // Links are written as "-> target" and directories as "<dir>", so a link that was replaced by
    // a regular file, or one that was followed, both differ from the row.
    Files files; // everything left afterwards
    std::string err = "";
    int status = 0;
};

class Links : public testing::TestWithParam<LinkCase> {};

// The input is the section named t.bin, which is why the planted links carry that name. Setup has
// to run before the tool, since the link must already be there when the output is opened.
TEST_P(Links, AreFollowedOnlyWhereTyped) {
    const auto& c = GetParam();
    TempDir dir;
    c.setup(dir);
    const auto r = run_tool(dir, c.items, abc_section);
    e2e::expect_outcome(r, "", c.err, c.status);
    EXPECT_EQ(dir.files(), c.files);
}

INSTANTIATE_TEST_SUITE_P(
    Symlinks, Links,
    testing::Values(
        LinkCase{"planted_at_the_name",
                 [](const TempDir& d) {
                     // The content makes following the link visible: writing through it would turn
                     // "keep" into "abc".
                     d.write("target.txt", "keep");
                     // The first argument is stored in the link as text and is resolved from the
                     // link's own directory, not from the test's working directory. In the
                     // dangling case below the target does not exist, and following the link would
                     // create missing.txt, which the expected files rule out.
                     fs::create_symlink("target.txt", d / "t.bin");
                 },
                 {},
                 {{"target.txt", "keep"}, {"t.bin", "-> target.txt"}},
                 cant_open("t.bin") + test::not_whole(1, {"t.bin (not written)"}),
                 20},
        LinkCase{"dangling_at_the_name",
                 [](const TempDir& d) { fs::create_symlink("missing.txt", d / "t.bin"); },
                 {},
                 {{"t.bin", "-> missing.txt"}},
                 cant_open("t.bin") + test::not_whole(1, {"t.bin (not written)"}),
                 20},
        LinkCase{"planted_in_the_prefix_dir",
                 [](const TempDir& d) {
                     // Same check with a prefix: the user typed the directory, but t.bin inside it
                     // still comes from the begin line, so a link there is refused.
                     d.write("target.txt", "keep");
                     fs::create_directory(d / "out");
                     // The target needs the "../" because it is resolved from out/, where the link
                     // lies.
                     fs::create_symlink("../target.txt", d / "out/t.bin");
                 },
                 {"TO", "out"},
                 {{"target.txt", "keep"}, {"out", "<dir>"}, {"out/t.bin", "-> ../target.txt"}},
                 cant_open("out/t.bin") + test::not_whole(1, {"out/t.bin (not written)"}),
                 20},
        LinkCase{"typed_dir_link",
                 [](const TempDir& d) {
                     // Here the link is part of what was typed, so it is followed: the output
                     // appears in the real directory out/ and the link itself stays a link.
                     fs::create_directory(d / "out");
                     fs::create_directory_symlink("out", d / "linkdir");
                 },
                 {"TO", "linkdir"},
                 {{"out", "<dir>"}, {"out/t.bin", "abc"}, {"linkdir", "-> out"}}},
        LinkCase{"typed_dir_link_slash",
                 [](const TempDir& d) {
                     // The slash turns the argument into a prefix that is glued to the name, a
                     // different form from the bare directory above; both must reach out/t.bin
                     // through the link.
                     fs::create_directory(d / "out");
                     fs::create_directory_symlink("out", d / "linkdir");
                 },
                 {"TO", "linkdir/"},
                 {{"out", "<dir>"}, {"out/t.bin", "abc"}, {"linkdir", "-> out"}}},
        LinkCase{"typed_file_through_dir_link",
                 [](const TempDir& d) {
                     // The link stands in the middle of a typed file path. The refusal concerns
                     // links at the output name from the begin line, not links on the way to a
                     // typed file.
                     fs::create_directory(d / "out");
                     fs::create_directory_symlink("out", d / "linkdir");
                 },
                 {"TO", "linkdir/new.bin"},
                 {{"out", "<dir>"}, {"out/new.bin", "abc"}, {"linkdir", "-> out"}}}),
    test::by_label);

// ---------------------------------------------------------------------------
// No file is both read and written, none written twice; refused sections
// leave what they found.

const std::string a_then_b =
    section("a.bin", abc_line, trailer3) + section("b.bin", xyz_line, trailer3);
// Both sections claim the same name but hold different bytes, so a second write into the first
// file would leave "xyz" in t.bin, and a skipped section would leave no "xyz" at all.
const std::string t_twice =
    section("t.bin", abc_line, trailer3) + section("t.bin", xyz_line, trailer3);
// The name on the begin line is that of the file the section is stored in, so decoding it in place
// would overwrite the input while it is being read.
const std::string self_section = section("in.uu", abc_line, trailer3);

struct SameFileCase {
    const char* label;
    void (*setup)(const TempDir&);
    // Run by the shell in the test's directory, because some rows need redirection and the
    // argument list of run_tool has no way to express it.
    std::string script;
    Files files; // everything left afterwards
    std::string err;
    int status;
};

class SameFile : public testing::TestWithParam<SameFileCase> {};

// Compares contents as well as names for the whole directory, so a row also proves that the input
// and the files of refused sections were left unchanged.
TEST_P(SameFile, IsNeverWrittenTwice) {
    const auto& c = GetParam();
    TempDir dir;
    c.setup(dir);
    const auto r = run_shell(dir, c.script);
    e2e::expect_outcome(r, "", c.err, c.status);
    EXPECT_EQ(dir.files(), c.files);
}

// Each row has two sections or an existing file competing for one output. A name that repeats
// among begin lines gets the suffix .1 and counts as success. A file typed as TO is not renamed
// that way: its second section is refused, and the first one's "abc" stays.
INSTANTIATE_TEST_SUITE_P(
    Outputs, SameFile,
    testing::Values( // The later section of a name goes to NAME.1.
        SameFileCase{"same_name_twice",
                     [](const TempDir& d) { d.write("in.uu", t_twice); },
                     "exec $T in.uu",
                     {{"in.uu", t_twice}, {"t.bin", "abc"}, {"t.bin.1", "xyz"}},
                     "",
                     0},
        SameFileCase{
            "same_name_twice_in_dir",
            [](const TempDir& d) {
                d.write("in.uu", t_twice);
                fs::create_directory(d / "out");
            },
            "exec $T in.uu TO out",
            {{"in.uu", t_twice}, {"out", "<dir>"}, {"out/t.bin", "abc"}, {"out/t.bin.1", "xyz"}},
            "",
            0},
        SameFileCase{"to_file_with_two_sections",
                     [](const TempDir& d) { d.write("in.uu", a_then_b); },
                     "exec $T in.uu TO new.bin",
                     {{"in.uu", a_then_b}, {"new.bin", "abc"}},
                     cant_open("new.bin") +
                         "tarnwick: new.bin: a file typed as TO takes one section; for a "
                         "directory, give TO new.bin/\n" +
                         test::not_whole(2, {"new.bin (not written)"}),
                     20},
        // Outputs are created anew: a hard link between two names
        // does not make the second section write into the first.
        SameFileCase{"hard_link_between_two_outputs",
                     [](const TempDir& d) {
                         // Both names start as one file holding "old". Writing in place would send
                         // both sections to that single file, and a.bin would end up with "xyz" as
                         // well; new files break the link first.
                         d.write("in.uu", a_then_b);
                         d.write("a.bin", "old");
                         fs::create_hard_link(d / "a.bin", d / "b.bin");
                     },
                     "exec $T in.uu",
                     {{"in.uu", a_then_b}, {"a.bin", "abc"}, {"b.bin", "xyz"}},
                     "",
                     0},
        // Not a refusal: an existing file of an earlier run is replaced.
        SameFileCase{"existing_file_is_replaced",
                     [](const TempDir& d) {
                         // The old content is longer than the new one, so overwriting without
                         // removing it would leave "abconger old content".
                         d.write("in.uu", abc_section);
                         d.write("t.bin", "a longer old content");
                     },
                     "exec $T in.uu",
                     {{"in.uu", abc_section}, {"t.bin", "abc"}},
                     "",
                     0}),
    test::by_label);

// The input is recognised as a file, not by its name: it is refused when it arrives by
// redirection, when it lies in the destination directory and when the begin line uses another hard
// link to it. A file that merely has the same name in another directory is no obstacle.
INSTANTIATE_TEST_SUITE_P(
    Input, SameFile,
    testing::Values(
        SameFileCase{"named_like_the_input",
                     [](const TempDir& d) { d.write("in.uu", self_section); },
                     "exec $T in.uu",
                     {{"in.uu", self_section}},
                     cant_open("in.uu") + test::not_whole(1, {"in.uu (not written)"}),
                     20},
        SameFileCase{"input_on_redirected_stdin",
                     [](const TempDir& d) { d.write("in.uu", self_section); },
                     "exec $T < in.uu",
                     {{"in.uu", self_section}},
                     cant_open("in.uu") + test::not_whole(1, {"in.uu (not written)"}),
                     20},
        SameFileCase{"input_in_the_prefix_dir",
                     [](const TempDir& d) {
                         // The section's name in.uu, joined to the prefix out/, leads back to the
                         // input. The clash exists only once the whole path is formed, so
                         // comparing the bare name with the argument would miss it.
                         fs::create_directory(d / "out");
                         d.write("out/in.uu", self_section);
                     },
                     "exec $T out/in.uu TO out",
                     {{"out", "<dir>"}, {"out/in.uu", self_section}},
                     cant_open("out/in.uu") + test::not_whole(1, {"out/in.uu (not written)"}),
                     20},
        SameFileCase{"redirected_stdin_other_name",
                     [](const TempDir& d) { d.write("in.uu", abc_section); },
                     "exec $T < in.uu TO ./",
                     {{"in.uu", abc_section}, {"t.bin", "abc"}},
                     "",
                     0},
        SameFileCase{"hard_link_of_the_input",
                     [](const TempDir& d) {
                         // alias.uu is a second name for the input's data. Comparing names would
                         // find nothing wrong, so the row passes only if the identity of the files
                         // is compared.
                         d.write("in.uu", section("alias.uu", abc_line, trailer3));
                         fs::create_hard_link(d / "in.uu", d / "alias.uu");
                     },
                     "exec $T in.uu",
                     {{"in.uu", section("alias.uu", abc_line, trailer3)},
                      {"alias.uu", section("alias.uu", abc_line, trailer3)}},
                     cant_open("alias.uu") + test::not_whole(1, {"alias.uu (not written)"}),
                     20},
        SameFileCase{
            "input_named_by_second_section",
            [](const TempDir& d) {
                // The first section has already been written when the clash is met. It stays, and
                // the summary counts two sections of which one was not written.
                d.write("in.uu", section("a.bin", abc_line, trailer3) + self_section);
            },
            "exec $T in.uu",
            {{"in.uu", section("a.bin", abc_line, trailer3) + self_section}, {"a.bin", "abc"}},
            cant_open("in.uu") + test::not_whole(2, {"in.uu (not written)"}),
            20},
        // The same name in another directory is another file.
        SameFileCase{"same_name_elsewhere",
                     [](const TempDir& d) {
                         // The output goes to in.uu in the current directory while the input is
                         // sub/in.uu, so this one must succeed.
                         fs::create_directory(d / "sub");
                         d.write("sub/in.uu", self_section);
                     },
                     "exec $T sub/in.uu",
                     {{"sub", "<dir>"}, {"sub/in.uu", self_section}, {"in.uu", "abc"}},
                     "",
                     0}),
    test::by_label);

// ---------------------------------------------------------------------------
// Write failures: the file-size limit (1 KiB) makes writes past it fail with
// EFBIG; everything up to the limit is on disk, and the run stops there.

struct WriteFailureCase {
    const char* label;
    std::size_t lines; // of 45 bytes
};

class WriteFailure : public testing::TestWithParam<WriteFailureCase> {};

TEST_P(WriteFailure, IsReportedAndKeepsWhatFits) {
    const std::size_t lines = GetParam().lines;
    const std::string size = std::to_string(lines * 45);
    // The size line is right and the data are undamaged, so the file-size limit is the only thing
    // that can fail. The small second section would fit under the limit and would appear as b.txt
    // if the run went on.
    const std::string input =
        section("big.bin", repeat(x45_line, lines), "``\nend\nsize " + size + "\n") +
        section("b.txt", abc_line, trailer3);
    TempDir dir;
    // Written by the test itself before the limit is set; the limit holds only for the shell below
    // and what it runs, so the large input is not cut.
    dir.write("big.txt", input);
    // Crossing the limit normally sends SIGXFSZ, which kills the process. Ignored signals stay
    // ignored across exec, so the tool sees write fail with an error it can report. The trap must
    // come before exec. The unit of ulimit -f must be 1024 bytes, as in bash; with units of 512
    // the content check below would fail.
    const auto r = run_shell(dir, "trap '' XFSZ; ulimit -f 1; exec $T big.txt");
    // The run stops at the write error: the section after it is never read.
    e2e::expect_outcome(r, "",
                        write_error("big.bin") + "tarnwick: big.bin: File too large\n" +
                            test::not_whole(1, {"big.bin (stopped)"}),
                        20);
    auto files = dir.files();
    EXPECT_EQ(files.erase("big.txt"), 1u);
    ASSERT_EQ(files.size(), 1u) << "only the failed output is there";
    ASSERT_EQ(files.begin()->first, "big.bin");
    EXPECT_TRUE(same_bytes(files.begin()->second, std::string(1024, 'x')));
}

// 2025 bytes fail only when the output is written out at the end of the
// section; a megabyte fails while the data lines are decoded.
INSTANTIATE_TEST_SUITE_P(
    Sizes, WriteFailure,
    testing::Values(WriteFailureCase{"2025_bytes_fail_at_the_end_of_the_section", 45},
                    WriteFailureCase{"1000035_bytes_fail_while_decoding", 22223}),
    test::by_label);

// 100 lines make 4500 bytes, well past the limit. Both error lines and the summary must show
// out/big.bin, the path that was opened, and not just the name from the begin line.
TEST(WriteFailure, WithADirectoryPrefixNamesThePath) {
    TempDir dir;
    fs::create_directory(dir / "out");
    dir.write("big.txt", section("big.bin", repeat(x45_line, 100), "``\nend\nsize 4500\n"));
    const auto r = run_shell(dir, "trap '' XFSZ; ulimit -f 1; exec $T big.txt TO out");
    EXPECT_EQ(r.err, write_error("out/big.bin") + "tarnwick: out/big.bin: File too large\n" +
                         test::not_whole(1, {"out/big.bin (stopped)"}));
    EXPECT_EQ(r.status, 20);
    EXPECT_EQ(dir.read("out/big.bin"), std::string(1024, 'x'));
}

// ---------------------------------------------------------------------------
// Output paths have no length limit.

const std::string deep_dir = repeat('d', 120) + "/" + repeat('e', 120) + "/" + repeat('f', 120);

struct LongPathCase {
    const char* label;
    // Appended to deep_dir to form the typed destination; an empty string means the directory
    // itself, without a slash.
    std::string to;      // after deep_dir
    std::string written; // after deep_dir
};

class LongPath : public testing::TestWithParam<LongPathCase> {};

// deep_dir is 362 characters, and the file row brings the path to 467. Each component stays below
// the usual 255-byte limit for one name, so the system accepts the path and only a fixed buffer in
// the tool could cut it.
TEST_P(LongPath, IsUsedWhole) {
    const auto& c = GetParam();
    TempDir dir;
    fs::create_directories(dir / deep_dir);
    const auto r = run_tool(dir, {"TO", deep_dir + c.to}, abc_section);
    e2e::expect_outcome(r, "", "", 0);
    EXPECT_EQ(dir.read(deep_dir + c.written), "abc");
}

// The first row makes the tool notice the directory and add the slash itself, the second glues the
// name to a typed slash, and the third takes the path as the file's own name.
INSTANTIATE_TEST_SUITE_P(Destinations, LongPath,
                         testing::Values(LongPathCase{"existing_dir", "", "/t.bin"},
                                         LongPathCase{"dir_prefix", "/", "/t.bin"},
                                         LongPathCase{"file", "/" + repeat('g', 100) + ".bin",
                                                      "/" + repeat('g', 100) + ".bin"}),
                         test::by_label);

// The prefix has 302 characters and the path 307. Both must appear uncut in the messages, which
// tests the error path for length just as the cases above test opening.
TEST(LongPath, MissingLongPrefixNamesTheWholePath) {
    const std::string deep = repeat('d', 150) + "/" + repeat('e', 150) + "/";
    TempDir dir;
    const auto r = run_tool(dir, {"TO", deep}, abc_section);
    EXPECT_EQ(r.err, cant_open(deep + "t.bin") + "tarnwick: " + deep +
                         ": No such file or directory\n" +
                         test::not_whole(1, {deep + "t.bin (not written)"}));
    EXPECT_EQ(r.status, 20);
    // An empty listing shows that the missing directories are not created along the way.
    EXPECT_EQ(dir.files(), Files{});
}

} // namespace
