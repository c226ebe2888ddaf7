// Decoding text as mail, news and archives hold it: prose lines that start
// like begin lines, broken sections among good ones (reported, and the run
// goes on), end lines without the zero-length line, two sections of one
// name (the later one as NAME.1, NAME.2, ...), size lines that are only a
// number, begin lines only at the start of a line, and names carried in
// base64 as `uuencode -e` writes them.
#include "e2e_support.hpp"
#include "test_support.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace {

using e2e::Files;
using e2e::run_shell;
using e2e::run_tool;
using e2e::TempDir;
using test::cant_open;
using test::ended;
using test::no_begin;
using test::no_end;
using test::PrintTo;
namespace fs = std::filesystem;

// The sizes are text because they go into the message as they stand: expected is the number on the
// section's size line, written the count of bytes decoded. A section made by own() with size "4"
// around the three bytes of abc is matched by wrong_size("4", "3").
std::string wrong_size(const std::string& expected, const std::string& written) {
    return "ERROR: file should have been " + expected + " bytes long but was " + written + ".\n";
}
std::string mismatch(const std::string& path, int line) {
    return "ERROR: checksum mismatch decoding " + path + ", line " + std::to_string(line) + ".\n";
}
// Counted in data lines as for a checksum mismatch. The bad character in cut_b64 is in its second
// data line, so the number stays 2 even in every_kind_in_a_row, where several other sections come
// before it.
std::string invalid_character(const std::string& path, int line) {
    return "ERROR: invalid character decoding " + path + ", line " + std::to_string(line) + ".\n";
}
std::string padding_before_end(const std::string& path, int line) {
    return "ERROR: padding before the end of the data decoding " + path + ", line " +
           std::to_string(line) + ".\n";
}
// There is no line number here, because the fault shows only when the data ends. QUJDRA is one
// whole group of four characters and two left over: the whole group gives ABC, which stays in the
// file, and the two characters give nothing.
std::string partial_group(const std::string& path) {
    return "ERROR: incomplete group at the end of the data decoding " + path + ".\n";
}
// Said once, after the second section's message, when TO names a new file.
const std::string one_section_only =
    "tarnwick: new.bin: a file typed as TO takes one section; for a directory, give TO new.bin/\n";
// This is the tool's first line on a failed write. The reason the system gives follows on a line
// of its own, which the caller has to add to the expected text.
std::string write_error(const std::string& path) {
    return "ERROR: error writing to " + path + "\n";
}

// Data lines worked out by hand: "abc" (checksum 294 % 64 = 38, 'F') and
// "xyz" (363 % 64 = 43, 'K'); the classic forms lack the checksum column.
const std::string abc_line = "#86)CF\n";
// The first character is the length, 3 + 32 = 35, '#'. The 24 bits of xyz split into 30, 7, 37 and
// 58, and with 32 added these are the characters > ' E Z. The checksum character stands last,
// before the line feed.
const std::string xyz_line = "#>'EZK\n";
// The same four data characters as in abc_line, without the final 'F'. The two forms must decode
// to the same bytes, so a case can swap one for the other and keep its expected files.
const std::string abc_classic = "#86)C\n";
const std::string xyz_classic = "#>'EZ\n";

// A section as tarnwick writes it, one as sharutils' uuencode writes it,
// and a base64 one ("ABC" is QUJD, "xyz" is eHl6).
std::string own(const std::string& name, const std::string& data = abc_line,
                const std::string& size = "3") {
    // The size is text and goes in unchecked, so a case can pass more than a number: "4 bytes"
    // makes the line prose, and "4 \t\r" puts white space after the number. The data must bring
    // its own line feeds and may hold several lines. The zero-length line has two characters, the
    // length and its checksum, both zero.
    return "begin 644 " + name + "\n" + data + "``\nend\nsize " + size + "\n";
}
std::string classic(const std::string& name, const std::string& data = xyz_classic) {
    // The zero-length line is a single character, as there is no checksum column, and no size line
    // follows. A case that needs a size line after a classic section adds the text itself, as
    // size_prose_after_classic_end does.
    return "begin 644 " + name + "\n" + data + "`\nend\n";
}
std::string b64(const std::string& name, const std::string& data = "QUJD\n") {
    // The line of four equals signs is the end line of this form, so there is neither a
    // zero-length line nor the word end. A size line may still follow, and
    // base64_size_wrong_then_good appends one to have it checked.
    return "begin-base64 644 " + name + "\n" + data + "====\n";
}

// "Hello, world!\n" as sharutils writes it, under a name in base64.
const std::string hello_uu = ".2&5L;&\\L('=O<FQD(0H`\n`\nend\n";
// The text is 14 bytes, four groups of three and two bytes over, so the fifth group carries one
// padding character and the line has 20 characters. In the uuencoded form the same length is the
// leading '.', 14 + 32 = 46.
const std::string hello_b64 = "SGVsbG8sIHdvcmxkIQo=\n====\n";
const std::string hello = "Hello, world!\n";
std::string encoded(const std::string& name64) {
    // Here only the name is in base64 and the body is plain uuencode. The argument is the name
    // already encoded: aGVsbG8udHh0 stands for hello.txt, and the case lists the decoded name
    // among its files.
    return "begin-encoded 644 " + name64 + "\n" + hello_uu;
}
std::string encoded_b64(const std::string& name64) {
    // Both the name and the body are in base64, and the section ends at the equals signs. It
    // decodes to the same bytes as the one from encoded(), so the cases for both can expect the
    // one constant hello.
    return "begin-base64-encoded 644 " + name64 + "\n" + hello_b64;
}

// Text decoded from standard input in a directory that holds out/ and the
// files of `before`; what it prints, its status and every file it leaves.
struct TextCase {
    // Names the case in the test's output. The test library takes letters, digits and underscores
    // here, and a label must be unique within its own instantiation; another instantiation may use
    // it again, because its prefix keeps the two apart.
    const char* label;
    // The whole of standard input, byte for byte. A missing last line feed or a carriage return in
    // it is part of what the case tests.
    std::string input;
    // The full text expected on standard error: the messages in the order of the sections that
    // caused them, then the summary from not_whole(). That summary takes the count of all sections
    // found, whole ones included, and the entries for those that are not whole.
    std::string err;
    // 0 when nothing is reported, 20 when anything is. One broken section is enough for 20,
    // however many good ones follow it.
    int status;
    Files files; // besides out/
    // The words of the command line. With none the tool decodes standard input into the current
    // directory, which is the case's own temporary one; the cases that name a destination use TO.
    std::vector<std::string> items = {};
    Files before = {}; // made before the run; "<dir>" makes a directory
};

// Holds no state of its own. Each instantiation below covers one rule of the decoder, so a new
// case belongs with the rule it tests, and its directory is made afresh by the test body.
class RealText : public testing::TestWithParam<TextCase> {};

// The directory is filled first, the tool is run once, and then its output, its status and the
// full listing are compared. Because the listing is complete, a stray file fails a case just as a
// missing one does, and a file made before the run must be listed again in files, with its old
// bytes if it has to stay untouched.
TEST_P(RealText, DecodesWhatItShould) {
    const auto& c = GetParam();
    TempDir dir;
    fs::create_directory(dir / "out");
    for (const auto& [name, bytes] : c.before) {
        // The bytes "<dir>" mark a directory, both here and in the listing that dir.files() gives.
        // Such an entry is how directory_in_the_way_then_good puts a directory where a section
        // wants to write its file.
        if (bytes == "<dir>")
            fs::create_directory(dir / name);
        else
            dir.write(name, bytes);
    }
    // The input always goes in through standard input, also when the items name a destination, so
    // the items never name an input file.
    const auto r = run_tool(dir, c.items, c.input);
    e2e::expect_outcome(r, "", c.err, c.status);
    // The directory out/ exists in each run, whether a case uses it or not, so it is added here
    // and cases do not list it. Files written into it are listed by the case under their path,
    // such as out/t.bin.
    EXPECT_EQ(dir.files(), e2e::with_files(c.files, {{"out", "<dir>"}}));
}

// What real mail, news and archives hold, one case each.
const std::string weeks = "begin 2 weeks from now we ship.\n";

// In the case at column 80, 79 letters stand before the word begin on the same line, so no section
// starts and the text counts as holding none. The case without an end line has two sections and
// one entry in its summary: a.txt keeps its three bytes and is reported, and b.txt is whole and is
// not named.
INSTANTIATE_TEST_SUITE_P(
    RealFaults, RealText,
    testing::Values(
        TextCase{"prose_begin_word",
                 "begin the review at 10.\n\n" + own("t.bin"),
                 "",
                 0,
                 {{"t.bin", "abc"}}},
        TextCase{
            "prose_begin_digit", weeks + "\n" + own("image.png"), "", 0, {{"image.png", "abc"}}},
        TextCase{"prose_begin_digit_right_before_a_section",
                 weeks + own("image.png"),
                 "",
                 0,
                 {{"image.png", "abc"}}},
        TextCase{"end_without_zero_length_line",
                 "begin 644 t.bin\n" + abc_line + "end\n",
                 "",
                 0,
                 {{"t.bin", "abc"}}},
        TextCase{"no_end_line_then_a_good_section",
                 "begin 644 a.txt\n" + abc_line + "``\nThanks.\n" + own("b.txt", xyz_line),
                 no_end + test::not_whole(2, {"a.txt (no end line)"}),
                 20,
                 {{"a.txt", "abc"}, {"b.txt", "xyz"}}},
        TextCase{"two_attachments_of_one_name",
                 classic("image.png", abc_classic) + "\nAnd the other:\n\n" + classic("image.png"),
                 "",
                 0,
                 {{"image.png", "abc"}, {"image.png.1", "xyz"}}},
        TextCase{"size_prose_after_classic_end",
                 classic("t.bin") + "size 12 font is easier to read.\n",
                 "",
                 0,
                 {{"t.bin", "xyz"}}},
        TextCase{"begin_at_column_80", std::string(79, 'j') + own("sneaky"), no_begin, 20, {}},
        TextCase{"uuencode_e", encoded("aGVsbG8udHh0"), "", 0, {{"hello.txt", hello}}},
        TextCase{"uuencode_em", encoded_b64("aGVsbG8udHh0"), "", 0, {{"hello.txt", hello}}}),
    test::by_label);

// A begin line is the word and its space at the start of a line, white
// space, octal digits, then white space or the line's end; anything else
// that starts with the word is other text, whatever the destination.
INSTANTIATE_TEST_SUITE_P(
    BeginLineShape, RealText,
    testing::Values(
        TextCase{"word_alone_is_prose", "begin \n" + own("t.bin"), "", 0, {{"t.bin", "abc"}}},
        TextCase{"mode_glued_to_the_name",
                 "begin 644t.bin\n" + abc_line + "``\nend\n",
                 no_begin,
                 20,
                 {}},
        TextCase{"mode_glued_to_the_name_then_a_section",
                 "begin 644t.bin\n" + abc_line + "``\nend\n" + own("u.bin", xyz_line),
                 "",
                 0,
                 {{"u.bin", "xyz"}}},
        TextCase{
            "digit_8_is_not_octal", "begin 8 ball.\n" + own("t.bin"), "", 0, {{"t.bin", "abc"}}},
        TextCase{"signed_mode_is_prose",
                 "begin -644 t.bin\n" + abc_line + "``\nend\n",
                 no_begin,
                 20,
                 {}},
        TextCase{"spaces_and_tabs_around_the_mode",
                 "begin  \t 0644\t \tt.bin\n" + abc_line + "``\nend\n",
                 "",
                 0,
                 {{"t.bin", "abc"}}},
        TextCase{"mode_at_the_line_end_is_a_broken_begin_line",
                 "begin 644\n" + abc_line + "``\nend\n" + own("u.bin", xyz_line),
                 cant_open("") + test::not_whole(2, {" (not written)"}),
                 20,
                 {{"u.bin", "xyz"}}},
        TextCase{"mode_and_spaces_only_is_a_broken_begin_line",
                 "begin 644  \r\n" + abc_line + "``\nend\n" + own("u.bin", xyz_line),
                 cant_open("") + test::not_whole(2, {" (not written)"}),
                 20,
                 {{"u.bin", "xyz"}}},
        TextCase{"broken_begin_line_into_a_directory",
                 "begin 644\n" + abc_line + "``\nend\n" + own("u.bin", xyz_line),
                 cant_open("out/") + test::not_whole(2, {"out/ (not written)"}),
                 20,
                 {{"out/u.bin", "xyz"}},
                 {"TO", "out/"}},
        // With a file as destination the name is not needed.
        TextCase{"mode_without_name_to_a_file",
                 "begin 644\n" + abc_line + "``\nend\n",
                 "",
                 0,
                 {{"new.bin", "abc"}},
                 {"TO", "new.bin"}},
        TextCase{"prose_to_a_file",
                 "begin the review at 10.\n\n" + own("t.bin"),
                 "",
                 0,
                 {{"new.bin", "abc"}},
                 {"TO", "new.bin"}},
        TextCase{"prose_with_digit_to_a_file",
                 weeks + "\n" + own("t.bin"),
                 "",
                 0,
                 {{"new.bin", "abc"}},
                 {"TO", "new.bin"}},
        TextCase{"prose_into_a_directory",
                 "begin the review at 10.\n" + weeks + own("t.bin"),
                 "",
                 0,
                 {{"out/t.bin", "abc"}},
                 {"TO", "out"}},
        TextCase{"base64_word_is_prose",
                 "begin-base64 the plan.\n" + b64("t.bin"),
                 "",
                 0,
                 {{"t.bin", "ABC"}}},
        TextCase{"base64_glued_mode_is_prose", "begin-base64 600x\nQUJD\n====\n", no_begin, 20, {}},
        TextCase{"encoded_word_is_prose",
                 "begin-encoded names next week.\n" + encoded("aGVsbG8udHh0"),
                 "",
                 0,
                 {{"hello.txt", hello}}},
        TextCase{"base64_encoded_word_is_prose",
                 "begin-base64-encoded the plan.\n" + encoded_b64("aGVsbG8udHh0"),
                 "",
                 0,
                 {{"hello.txt", hello}}},
        TextCase{"begin_upper_case_stays_prose",
                 "Begin 644 t.bin\n" + own("u.bin"),
                 "",
                 0,
                 {{"u.bin", "abc"}}}),
    test::by_label);

// A begin line starts a section only when a data line or an end line
// follows it (directly, or after the zero-length line); the output is
// created at the first data line, or at the end line.
INSTANTIATE_TEST_SUITE_P(
    SectionStart, RealText,
    testing::Values(
        TextCase{"begin_line_at_the_end_of_the_input", "begin 644 t.bin\n", no_begin, 20, {}},
        TextCase{
            "begin_line_without_line_feed_at_the_end", "hi\nbegin 644 t.bin", no_begin, 20, {}},
        TextCase{"begin_line_at_the_end_after_a_section",
                 own("a.txt") + "begin 644 t.bin\n",
                 "",
                 0,
                 {{"a.txt", "abc"}}},
        // A file that existed is not touched by a begin line that starts nothing.
        TextCase{"existing_file_kept",
                 "begin 644 t.bin\n",
                 no_begin,
                 20,
                 {{"t.bin", "old"}},
                 {},
                 {{"t.bin", "old"}}},
        TextCase{"existing_file_kept_by_prose",
                 weeks + "\n" + own("a.txt"),
                 "",
                 0,
                 {{"a.txt", "abc"}, {"weeks from now we ship.", "old"}},
                 {},
                 {{"weeks from now we ship.", "old"}}},
        TextCase{"begin_line_then_begin_line",
                 "begin 644 a.txt\n" + own("t.bin"),
                 "",
                 0,
                 {{"t.bin", "abc"}}},
        TextCase{"base64_begin_then_begin",
                 "begin-base64 644 a.txt\n" + b64("t.bin"),
                 "",
                 0,
                 {{"t.bin", "ABC"}}},
        TextCase{"zero_length_line_then_prose",
                 "begin 644 t.bin\n``\nSee you then.\n",
                 no_begin,
                 20,
                 {}},
        TextCase{"blank_line_then_prose_then_a_section",
                 weeks + "\nSee you then.\n\n" + own("a.txt"),
                 "",
                 0,
                 {{"a.txt", "abc"}}},
        TextCase{"zero_length_line_at_the_end", "begin 644 t.bin\n``\n", no_begin, 20, {}},
        TextCase{"zero_length_line_then_begin_line",
                 "begin 644 t.bin\n``\n" + own("a.txt"),
                 "",
                 0,
                 {{"a.txt", "abc"}}},
        TextCase{"end_line_right_after_begin", "begin 644 e\nend\n", "", 0, {{"e", ""}}},
        TextCase{"end_line_and_size_right_after_begin",
                 "begin 644 e\nend\nsize 0\n",
                 "",
                 0,
                 {{"e", ""}}},
        TextCase{"end_line_right_after_begin_wrong_size",
                 "begin 644 e\nend\nsize 1\n",
                 wrong_size("1", "0") + test::not_whole(1, {"e (wrong size)"}),
                 20,
                 {{"e", ""}}},
        TextCase{"blank_line_as_zero_length_then_end", "begin 644 e\n\nend\n", "", 0, {{"e", ""}}},
        TextCase{"empty_base64_section", "begin-base64 644 e\n====\n", "", 0, {{"e", ""}}}),
    test::by_label);

// Where a data line is expected, `end` ends the data and a begin line of
// any kind ends the section as broken and starts the next one.
INSTANTIATE_TEST_SUITE_P(
    DataEnds, RealText,
    testing::Values(
        TextCase{"classic_end_without_zero_length_line",
                 "begin 644 t.bin\n" + abc_classic + "end\n",
                 "",
                 0,
                 {{"t.bin", "abc"}}},
        TextCase{"end_with_trailing_space_and_cr",
                 "begin 644 t.bin\n" + abc_line + "end \t\r\n",
                 "",
                 0,
                 {{"t.bin", "abc"}}},
        TextCase{"end_without_line_feed",
                 "begin 644 t.bin\n" + abc_line + "end",
                 "",
                 0,
                 {{"t.bin", "abc"}}},
        TextCase{"end_then_size_line",
                 "begin 644 t.bin\n" + abc_line + "end\nsize 3\n",
                 "",
                 0,
                 {{"t.bin", "abc"}}},
        TextCase{"end_then_wrong_size",
                 "begin 644 t.bin\n" + abc_line + "end\nsize 4\n",
                 wrong_size("4", "3") + test::not_whole(1, {"t.bin (wrong size)"}),
                 20,
                 {{"t.bin", "abc"}}},
        TextCase{"end_after_two_lines_then_next_section",
                 "begin 644 t.bin\n" + abc_line + xyz_line + "end\n" + own("u.bin", xyz_line),
                 "",
                 0,
                 {{"t.bin", "abcxyz"}, {"u.bin", "xyz"}}},
        TextCase{"end_after_a_mismatch",
                 "begin 644 t.bin\n#86)CG\nend\n",
                 mismatch("t.bin", 1) + test::not_whole(1, {"t.bin (checksum mismatch)"}),
                 20,
                 {{"t.bin", "abc"}}},
        TextCase{"begin_line_ends_the_data",
                 "begin 644 a.txt\n" + abc_line + own("b.txt", xyz_line),
                 no_end + test::not_whole(2, {"a.txt (no end line)"}),
                 20,
                 {{"a.txt", "abc"}, {"b.txt", "xyz"}}},
        TextCase{"classic_begin_line_ends_the_data",
                 "begin 644 a.txt\n" + abc_classic + classic("b.txt"),
                 no_end + test::not_whole(2, {"a.txt (no end line)"}),
                 20,
                 {{"a.txt", "abc"}, {"b.txt", "xyz"}}},
        TextCase{"base64_begin_line_ends_the_data",
                 "begin 644 a.txt\n" + abc_line + b64("b.bin"),
                 no_end + test::not_whole(2, {"a.txt (no end line)"}),
                 20,
                 {{"a.txt", "abc"}, {"b.bin", "ABC"}}},
        TextCase{"encoded_begin_line_ends_the_data",
                 "begin 644 a.txt\n" + abc_line + encoded("aGVsbG8udHh0"),
                 no_end + test::not_whole(2, {"a.txt (no end line)"}),
                 20,
                 {{"a.txt", "abc"}, {"hello.txt", hello}}},
        TextCase{"broken_begin_line_ends_the_data",
                 "begin 644 a.txt\n" + abc_line + "begin 644\n" + xyz_line + "``\nend\n",
                 no_end + cant_open("") +
                     test::not_whole(2, {"a.txt (no end line)", " (not written)"}),
                 20,
                 {{"a.txt", "abc"}}},
        TextCase{"input_ends_inside_the_data",
                 "begin 644 t.bin\n" + abc_line,
                 ended + test::not_whole(1, {"t.bin (cut)"}),
                 20,
                 {{"t.bin", "abc"}}}),
    test::by_label);

// A broken section is reported, what it decoded stays, and the scanner goes
// on: every later section is decoded and the run ends with status 20.
const std::string cut_b64 = "begin-base64 644 a.bin\nQUJD\nQU*D\neHl6\n====\n";

// In cut_b64 the bad character spoils the second line: nothing of that line or of the good line
// after it is written, and a.bin holds just ABC. The control character in a refused name is
// printed as a question mark. every_kind_in_a_row fixes the order: six messages, one for each
// broken section as it is met, and then a summary of 7 sections with 6 entries, since d.txt alone
// is whole.
INSTANTIATE_TEST_SUITE_P(
    BrokenThenGood, RealText,
    testing::Values(
        TextCase{"zero_length_line_then_begin_line",
                 "begin 644 a.txt\n" + abc_line + "``\n" + own("b.txt", xyz_line),
                 no_end + test::not_whole(2, {"a.txt (no end line)"}),
                 20,
                 {{"a.txt", "abc"}, {"b.txt", "xyz"}}},
        TextCase{"zero_length_line_at_the_end",
                 "begin 644 a.txt\n" + abc_line + "``\n",
                 no_end + test::not_whole(1, {"a.txt (no end line)"}),
                 20,
                 {{"a.txt", "abc"}}},
        TextCase{"wrong_size_then_good",
                 own("a.txt", abc_line, "4") + own("b.txt", xyz_line),
                 wrong_size("4", "3") + test::not_whole(2, {"a.txt (wrong size)"}),
                 20,
                 {{"a.txt", "abc"}, {"b.txt", "xyz"}}},
        TextCase{"refused_name_then_good",
                 own(".") + own("b.txt", xyz_line),
                 cant_open(".") + test::not_whole(2, {". (not written)"}),
                 20,
                 {{"b.txt", "xyz"}}},
        TextCase{"control_character_name_then_good",
                 own("a\x1b[2Jb") + own("b.txt", xyz_line),
                 cant_open("a?[2Jb") + test::not_whole(2, {"a?[2Jb (not written)"}),
                 20,
                 {{"b.txt", "xyz"}}},
        TextCase{"directory_in_the_way_then_good",
                 own("d") + own("b.txt", xyz_line),
                 cant_open("d") + test::not_whole(2, {"d (not written)"}),
                 20,
                 {{"d", "<dir>"}, {"b.txt", "xyz"}},
                 {},
                 {{"d", "<dir>"}}},
        TextCase{"base64_invalid_character_then_good",
                 cut_b64 + own("b.txt", xyz_line),
                 invalid_character("a.bin", 2) + test::not_whole(2, {"a.bin (bad data)"}),
                 20,
                 {{"a.bin", "ABC"}, {"b.txt", "xyz"}}},
        TextCase{"base64_padding_then_good",
                 b64("a.bin", "QUJD\nQQ==QUJD\n") + classic("b.txt"),
                 padding_before_end("a.bin", 2) + test::not_whole(2, {"a.bin (bad data)"}),
                 20,
                 {{"a.bin", "ABCA"}, {"b.txt", "xyz"}}},
        TextCase{"base64_partial_group_then_good",
                 b64("a.bin", "QUJDRA\n") + own("b.txt", xyz_line),
                 partial_group("a.bin") + test::not_whole(2, {"a.bin (bad data)"}),
                 20,
                 {{"a.bin", "ABC"}, {"b.txt", "xyz"}}},
        TextCase{"base64_size_wrong_then_good",
                 b64("a.bin") + "size 4\n" + own("b.txt", xyz_line),
                 wrong_size("4", "3") + test::not_whole(2, {"a.bin (wrong size)"}),
                 20,
                 {{"a.bin", "ABC"}, {"b.txt", "xyz"}}},
        TextCase{"base64_end_line_then_begin_line",
                 b64("a.bin") + own("b.txt", xyz_line),
                 "",
                 0,
                 {{"a.bin", "ABC"}, {"b.txt", "xyz"}}},
        TextCase{"mismatch_then_good",
                 own("a.txt", "#86)CG\n") + own("b.txt", xyz_line),
                 mismatch("a.txt", 1) + test::not_whole(2, {"a.txt (checksum mismatch)"}),
                 20,
                 {{"a.txt", "abc"}, {"b.txt", "xyz"}}},
        TextCase{
            "every_kind_in_a_row",
            own("a.txt", abc_line, "9") + "begin 644 b.txt\n" + abc_line + "``\n-- \n" + own("..") +
                cut_b64 + "begin 644 c.txt\n" + abc_line + own("d.txt", xyz_line) +
                "begin 644 e.txt\n" + xyz_line,
            wrong_size("9", "3") + no_end + cant_open("..") + invalid_character("a.bin", 2) +
                no_end + ended +
                test::not_whole(7, {"a.txt (wrong size)", "b.txt (no end line)", ".. (not written)",
                                    "a.bin (bad data)", "c.txt (no end line)", "e.txt (cut)"}),
            20,
            {{"a.txt", "abc"},
             {"b.txt", "abc"},
             {"a.bin", "ABC"},
             {"c.txt", "abc"},
             {"d.txt", "xyz"},
             {"e.txt", "xyz"}}},
        // "no `begin' line!" only for a text that holds no section at all.
        TextCase{"only_a_broken_section",
                 "begin 644\n" + abc_line + "``\nend\n",
                 cant_open("") + test::not_whole(1, {" (not written)"}),
                 20,
                 {}},
        TextCase{"only_a_cut_section",
                 "begin 644 a.txt\n" + abc_line + "``\nhi\n",
                 no_end + test::not_whole(1, {"a.txt (no end line)"}),
                 20,
                 {{"a.txt", "abc"}}}),
    test::by_label);

// Within a run a section never writes over a file that an earlier section
// of the run wrote: it gets the first free NAME.1, NAME.2, ...
INSTANTIATE_TEST_SUITE_P(
    SharedNames, RealText,
    testing::Values(TextCase{"twice",
                             own("a.txt") + own("a.txt", xyz_line),
                             "",
                             0,
                             {{"a.txt", "abc"}, {"a.txt.1", "xyz"}}},
                    TextCase{"three_times",
                             own("a.txt") + own("a.txt", xyz_line) + classic("a.txt"),
                             "",
                             0,
                             {{"a.txt", "abc"}, {"a.txt.1", "xyz"}, {"a.txt.2", "xyz"}}},
                    TextCase{"into_a_directory",
                             own("a.txt") + own("a.txt", xyz_line),
                             "",
                             0,
                             {{"out/a.txt", "abc"}, {"out/a.txt.1", "xyz"}},
                             {"TO", "out"}},
                    TextCase{"into_a_prefix",
                             own("a.txt") + own("a.txt", xyz_line),
                             "",
                             0,
                             {{"out/p:a.txt", "abc"}, {"out/p:a.txt.1", "xyz"}},
                             {"TO", "out/p:"}},
                    TextCase{"different_paths_one_name",
                             own("x/a.txt") + own("../y/a.txt", xyz_line),
                             "",
                             0,
                             {{"a.txt", "abc"}, {"a.txt.1", "xyz"}}},
                    TextCase{"base64_then_uuencode",
                             b64("a.txt") + own("a.txt"),
                             "",
                             0,
                             {{"a.txt", "ABC"}, {"a.txt.1", "abc"}}},
                    TextCase{"encoded_names",
                             encoded("YS50eHQ=") + encoded_b64("YS50eHQ="),
                             "",
                             0,
                             {{"a.txt", hello}, {"a.txt.1", hello}}},
                    TextCase{"a_taken_suffix_name",
                             own("a.txt") + own("a.txt", xyz_line) + own("a.txt.1", "#86)CF\n"),
                             "",
                             0,
                             {{"a.txt", "abc"}, {"a.txt.1", "xyz"}, {"a.txt.1.1", "abc"}}},
                    TextCase{"suffix_name_first",
                             own("a.txt.1") + own("a.txt", xyz_line) + own("a.txt"),
                             "",
                             0,
                             {{"a.txt.1", "abc"}, {"a.txt", "xyz"}, {"a.txt.2", "abc"}}},
                    // What a broken section wrote is kept too.
                    TextCase{"after_a_broken_section",
                             "begin 644 a.txt\n" + abc_line + "``\n" + own("a.txt", xyz_line),
                             no_end + test::not_whole(2, {"a.txt (no end line)"}),
                             20,
                             {{"a.txt", "abc"}, {"a.txt.1", "xyz"}}},
                    TextCase{"after_a_wrong_size",
                             own("a.txt", abc_line, "4") + own("a.txt", xyz_line),
                             wrong_size("4", "3") + test::not_whole(2, {"a.txt (wrong size)"}),
                             20,
                             {{"a.txt", "abc"}, {"a.txt.1", "xyz"}}},
                    // A file that existed before the run is replaced as always; a NAME.1
                    // that existed is not free.
                    TextCase{"name_existed_before",
                             own("a.txt") + own("a.txt", xyz_line),
                             "",
                             0,
                             {{"a.txt", "abc"}, {"a.txt.1", "xyz"}},
                             {},
                             {{"a.txt", "old"}}},
                    TextCase{"suffix_existed_before",
                             own("a.txt") + own("a.txt", xyz_line),
                             "",
                             0,
                             {{"a.txt", "abc"}, {"a.txt.1", "old"}, {"a.txt.2", "xyz"}},
                             {},
                             {{"a.txt.1", "old"}}},
                    TextCase{"once_with_an_existing_suffix",
                             own("a.txt"),
                             "",
                             0,
                             {{"a.txt", "abc"}, {"a.txt.1", "old"}},
                             {},
                             {{"a.txt.1", "old"}}}),
    test::by_label);

// With TO a single file the first section is written there and every later
// one is reported; the run goes on to the end.
INSTANTIATE_TEST_SUITE_P(
    OneFile, RealText,
    testing::Values(
        TextCase{"two_sections",
                 own("a.txt") + own("b.txt", xyz_line),
                 cant_open("new.bin") +
                     "tarnwick: new.bin: a file typed as TO takes one section; for a directory, "
                     "give TO new.bin/\n" +
                     test::not_whole(2, {"new.bin (not written)"}),
                 20,
                 {{"new.bin", "abc"}},
                 {"TO", "new.bin"}},
        TextCase{"three_sections",
                 own("a.txt") + b64("b.txt") + classic("c.txt"),
                 cant_open("new.bin") + one_section_only + cant_open("new.bin") +
                     test::not_whole(3, {"new.bin (not written)", "new.bin (not written)"}),
                 20,
                 {{"new.bin", "abc"}},
                 {"TO", "new.bin"}},
        TextCase{"broken_first_then_two",
                 "begin 644 a.txt\n" + abc_line + own("b.txt") + own("c.txt", xyz_line, "4"),
                 no_end + cant_open("new.bin") + one_section_only + cant_open("new.bin") +
                     test::not_whole(3, {"new.bin (no end line)", "new.bin (not written)",
                                         "new.bin (not written)"}),
                 20,
                 {{"new.bin", "abc"}},
                 {"TO", "new.bin"}},
        TextCase{"prose_then_one_section",
                 weeks + "\n" + own("a.txt"),
                 "",
                 0,
                 {{"new.bin", "abc"}},
                 {"TO", "new.bin"}}),
    test::by_label);

// A size line is `size`, white space and a number, then only white space;
// any other line goes back to the scanner as other text.
INSTANTIATE_TEST_SUITE_P(
    SizeLine, RealText,
    testing::Values(
        TextCase{"size_prose_after_own_end",
                 "begin 644 t.bin\n" + abc_line + "``\nend\nsize 12 font is easier to read.\n",
                 "",
                 0,
                 {{"t.bin", "abc"}}},
        TextCase{"number_then_word_is_prose",
                 own("t.bin", abc_line, "4 bytes"),
                 "",
                 0,
                 {{"t.bin", "abc"}}},
        TextCase{"number_glued_to_a_word_is_prose",
                 own("t.bin", abc_line, "4x"),
                 "",
                 0,
                 {{"t.bin", "abc"}}},
        TextCase{"sizes_is_prose", classic("t.bin") + "sizes 4\n", "", 0, {{"t.bin", "xyz"}}},
        TextCase{"trailing_white_space_and_cr",
                 own("t.bin", abc_line, "4 \t\r"),
                 wrong_size("4", "3") + test::not_whole(1, {"t.bin (wrong size)"}),
                 20,
                 {{"t.bin", "abc"}}},
        TextCase{"tab_before_the_number",
                 "begin 644 t.bin\n" + abc_line + "``\nend\nsize\t4\n",
                 wrong_size("4", "3") + test::not_whole(1, {"t.bin (wrong size)"}),
                 20,
                 {{"t.bin", "abc"}}},
        TextCase{"several_spaces_before_the_number",
                 own("t.bin", abc_line, "   3"),
                 "",
                 0,
                 {{"t.bin", "abc"}}},
        TextCase{"without_line_feed",
                 "begin 644 t.bin\n" + abc_line + "``\nend\nsize 4",
                 wrong_size("4", "3") + test::not_whole(1, {"t.bin (wrong size)"}),
                 20,
                 {{"t.bin", "abc"}}},
        TextCase{"size_prose_then_a_section",
                 classic("a.txt") + "size 12 font is easier to read.\n" + own("b.txt"),
                 "",
                 0,
                 {{"a.txt", "xyz"}, {"b.txt", "abc"}}},
        TextCase{"size_prose_after_base64",
                 b64("t.bin") + "size 4 is the box we need.\n",
                 "",
                 0,
                 {{"t.bin", "ABC"}}}),
    test::by_label);

// A section starts only at the start of a line, never inside a long one.
INSTANTIATE_TEST_SUITE_P(
    StartOfLine, RealText,
    testing::Values(
        TextCase{"at_column_79", std::string(78, 'j') + own("sneaky"), no_begin, 20, {}},
        TextCase{"at_column_159", std::string(158, 'j') + own("sneaky"), no_begin, 20, {}},
        TextCase{"base64_at_column_80", std::string(79, 'j') + b64("sneaky"), no_begin, 20, {}},
        TextCase{"after_4096_characters", std::string(4096, 'j') + own("sneaky"), no_begin, 20, {}},
        TextCase{"inside_then_a_real_one",
                 std::string(79, 'j') + own("sneaky") + "\n" + own("real", xyz_line),
                 "",
                 0,
                 {{"real", "xyz"}}},
        TextCase{"long_line_then_a_section",
                 std::string(300, 'j') + "\n" + own("t.bin"),
                 "",
                 0,
                 {{"t.bin", "abc"}}}),
    test::by_label);

// Names in base64 (sharutils' uuencode -e and -em) get every name rule.
INSTANTIATE_TEST_SUITE_P(
    EncodedNames, RealText,
    testing::Values(
        TextCase{"path_reduced", encoded("Li4vLi4vZXRjL3g="), "", 0, {{"x", hello}}},
        TextCase{
            "path_reduced_base64", encoded_b64("c3ViL3BpYy5wbmc="), "", 0, {{"pic.png", hello}}},
        TextCase{"dotdot_refused",
                 encoded("Li4=") + own("b.txt"),
                 cant_open("..") + test::not_whole(2, {".. (not written)"}),
                 20,
                 {{"b.txt", "abc"}}},
        TextCase{"control_character_refused",
                 encoded_b64("YQli") + own("b.txt"),
                 cant_open("a?b") + test::not_whole(2, {"a?b (not written)"}),
                 20,
                 {{"b.txt", "abc"}}},
        TextCase{"into_a_directory",
                 encoded("aW1hZ2UucG5n"),
                 "",
                 0,
                 {{"out/image.png", hello}},
                 {"TO", "out/"}},
        TextCase{"no_name",
                 "begin-encoded 644\n" + hello_uu + own("b.txt"),
                 cant_open("") + test::not_whole(2, {" (not written)"}),
                 20,
                 {{"b.txt", "abc"}}},
        TextCase{"no_name_to_a_file",
                 "begin-encoded 644\n" + hello_uu,
                 "",
                 0,
                 {{"new.bin", hello}},
                 {"TO", "new.bin"}},
        TextCase{"end_without_zero_length_line",
                 "begin-encoded 644 YS50eHQ=\n.2&5L;&\\L('=O<FQD(0H`\nend\n",
                 "",
                 0,
                 {{"a.txt", hello}}},
        TextCase{"begin_line_at_the_end", "begin-encoded 644 YS50eHQ=\n", no_begin, 20, {}}),
    test::by_label);

// A read error, a write error and a break still end the run at once.
TEST(RealText, WriteErrorEndsTheRunAtOnce) {
    // The destination is outside this directory, so the directory serves here only to show that
    // the run leaves nothing behind in it.
    TempDir dir;
    // On Linux each write to /dev/full fails for lack of space, which gives a write error without
    // filling a disk. Three good sections are given so that a run that went on after the first
    // would show it in its messages.
    const auto r =
        run_tool(dir, {"TO", "/dev/full"}, own("a.txt") + own("b.txt", xyz_line) + own("c.txt"));
    // The summary counts 1 section, not 3: the run stops at the first failure, before the later
    // sections are found. The entry says stopped, not cut, because it was the output that failed
    // and not the text that ended.
    e2e::expect_outcome(r, "",
                        write_error("/dev/full") +
                            "tarnwick: /dev/full: No space left on device\n" +
                            test::not_whole(1, {"/dev/full (stopped)"}),
                        20);
    // Neither b.txt nor c.txt may appear under its own name after the failure. There is no out/ in
    // this listing, as this test does not make one.
    EXPECT_EQ(dir.files(), Files{});
}

// ---------------------------------------------------------------------------
// Committed texts, as mail and news carried them.

std::string fixture(const std::string& name) {
    // The directory comes from a macro that must be defined when this file is compiled. Binary
    // mode keeps the bytes as stored, so that carriage returns and trailing spaces reach the
    // decoder unchanged on any platform.
    std::ifstream in(fs::path(TARNWICK_REAL_TEXT_FIXTURES) / name, std::ios::binary);
    std::ostringstream s;
    // Copies the stream buffer whole. Reading with the extraction operator would skip white space
    // and lose the line ends, which are part of what these texts test.
    s << in.rdbuf();
    // A file that could not be opened gives an empty string, so this one check covers a missing
    // file and an empty one. The failure is recorded without leaving the function, because the
    // fatal assertions of the test library work only in functions that return nothing.
    if (s.str().empty()) ADD_FAILURE() << "missing fixture " << name;
    return s.str();
}

// Turns two hex digits into one byte, so "0d0a" gives a carriage return and a line feed. The
// digits are expected in pairs: a single one left at the end is dropped, and a pair that does not
// start with a number makes std::stoi throw.
std::string from_hex(const std::string& hex) {
    std::string out;
    // Written as i + 1 < size and not as i < size - 1, since the size is unsigned and size - 1
    // would wrap to a huge number for an empty string.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// Two 1x1 PNG images, red and blue.
const std::string red_png = from_hex(
    "89504e470d0a1a0a0000000d4948445200000001000000010802000000907753de0000000c49444154789c63f8"
    "cfc0000003010100c9fe92ef0000000049454e44ae426082");
// Both images are 69 bytes long, so a test that compared lengths could not tell them apart.
// news_same_name therefore compares their bytes: image.png has to be the red one, which comes
// first, and image.png.1 the blue one.
const std::string blue_png = from_hex(
    "89504e470d0a1a0a0000000d4948445200000001000000010802000000907753de0000000c49444154789c6360"
    "60f80f00010301000889c2ec0000000049454e44ae426082");
// Expected from three different texts, mail_prose, old_mailer and digest_cut_then_good. Changing a
// character here means encoding the attachment again in all three.
const std::string minutes = "Minutes of the review, 3 March.\nPresent: Ann, Bob, Carl.\n";

// The files in the texts of cuts, parts and quotes: x = x * 1103515245 +
// 12345 (mod 2^31) from the seed, each byte bits 16 to 23 of the next x.
std::string lcg_bytes(std::size_t n, std::uint32_t seed) {
    // The bytes depend on the seed and the position alone, so a shorter call gives the start of a
    // longer one with the same seed. The committed texts hold these bytes in encoded form; a
    // change to the formula or to a seed would make those texts stop matching.
    std::string out;
    std::uint32_t x = seed;
    for (std::size_t i = 0; i < n; ++i) {
        // The product wraps modulo 2^32, which is defined for unsigned numbers, and the mask then
        // leaves the value modulo 2^31, the same as if nothing had wrapped. From seed 1 the first
        // x is 1103515245 + 12345 = 1103527590.
        x = (x * 1103515245u + 12345u) & 0x7fffffffu;
        // Takes bits 16 to 23, as the low bits of such a generator repeat after short periods. For
        // x = 1103527590 the shift gives 16838, and its low eight bits are 198, the first byte of
        // scan_bin.
        out += static_cast<char>((x >> 16) & 0xffu);
    }
    return out;
}
// 3000 bytes are 66 full lines of 45 and one of 30. The text that carries them stops after 38
// lines, so a case compares with the first 38 * 45 = 1710 bytes.
const std::string scan_bin = lcg_bytes(3000, 1);
const std::string report_pdf = lcg_bytes(500, 2);
// 6000 bytes are 133 full lines and one of 15 bytes, spread over three parts. The first two parts
// hold 50 lines each, so they break at bytes 2250 and 4500, the offsets that the case with a lost
// part uses.
const std::string photo_jpg = lcg_bytes(6000, 3);

// One committed text and what it must give. Three tests run each case, into out/, into the current
// directory and with other line ends, so nothing in it may depend on where the files go: names
// have no directory, and messages_of() adds one to the summary where it is needed.
struct FixtureCase {
    const char* label;
    const char* fixture;
    // The messages without the summary, unlike the field of the same name in TextCase. Putting the
    // summary in here as well would make messages_of() append it twice.
    std::string err;
    int status;
    Files files; // in out/
    // The sections not whole, "name (why)": the summary after the messages.
    // Each section leaves a file.
    std::vector<std::string> not_whole = {};
};

// The messages of a case, with `dir` before each name in the summary.
std::string messages_of(const FixtureCase& c, const std::string& dir = "") {
    // A case whose sections are all whole has no summary, so its messages are returned as they
    // are, and for such a case they are empty.
    if (c.not_whole.empty()) return c.err;
    std::vector<std::string> entries;
    for (const auto& entry : c.not_whole)
        entries.push_back(dir + entry);
    // The number of files stands for the number of sections, which is right only while each
    // section leaves exactly one file. digest_cut_then_good has two files and one entry, so its
    // summary says one of 2; a section refused for its name would leave no file and make this
    // count too low.
    return c.err + test::not_whole(c.files.size(), entries);
}

// Carries only the parameter. The three tests on it read the fixture again each time, so none
// depends on another having run.
class RealTextFixture : public testing::TestWithParam<FixtureCase> {};

TEST_P(RealTextFixture, DecodesEveryAttachment) {
    const auto& c = GetParam();
    const std::string text = fixture(c.fixture);
    TempDir dir;
    // The input lies in the directory that is listed afterwards, so it belongs to the expected
    // files too. Comparing it also shows that decoding left the input unchanged.
    dir.write("in.txt", text);
    fs::create_directory(dir / "out");
    const auto r = run_tool(dir, {"in.txt", "TO", "out/"});
    // With TO out/ the summary names each file by its path, so the entry scan.bin (cut) becomes
    // out/scan.bin (cut).
    e2e::expect_outcome(r, "", messages_of(c, "out/"), c.status);
    Files expected{{"in.txt", text}, {"out", "<dir>"}};
    for (const auto& [name, bytes] : c.files)
        expected["out/" + name] = bytes;
    EXPECT_EQ(dir.files(), expected);
}

// Without items the text comes from standard input and the files go into the current directory.
// The summary then has bare names, and the listing holds the decoded files and nothing else.
TEST_P(RealTextFixture, DecodesTheSameFromStandardInput) {
    const auto& c = GetParam();
    TempDir dir;
    const auto r = run_tool(dir, {}, fixture(c.fixture));
    e2e::expect_outcome(r, "", messages_of(c), c.status);
    EXPECT_EQ(dir.files(), c.files);
}

// As a mail program on another system may have stored it: CR LF line ends.
TEST_P(RealTextFixture, DecodesTheSameWithCrLfLineEnds) {
    const auto& c = GetParam();
    std::string text;
    // A carriage return is put before each line feed of the mail text. The expected files stay as
    // they are, with bare line feeds inside minutes.txt, because the line ends of the decoded file
    // are carried in the encoded characters and not by the lines of the mail.
    for (const char ch : fixture(c.fixture)) {
        if (ch == '\n') text += '\r';
        text += ch;
    }
    TempDir dir;
    const auto r = run_tool(dir, {}, text);
    e2e::expect_outcome(r, "", messages_of(c), c.status);
    EXPECT_EQ(dir.files(), c.files);
}

// In doubled_dot the lengths are chosen for their length character: 14 + 32 is 46, a dot, and news
// and mail transport double a dot at the start of a line. The 104 bytes of notes.bin end in such a
// line (45 + 45 + 14), and dot14.bin is nothing else. In digest_cut_then_good red.png keeps 45 of
// its 69 bytes, the one line before the cut.
INSTANTIATE_TEST_SUITE_P(
    Messages, RealTextFixture,
    testing::Values(
        // Prose lines "begin the review at 10." and "begin 2 weeks from now
        // we ship.", and "size 12 font ..." right after the end line.
        FixtureCase{"mail_prose", "mail_prose.eml", "", 0, {{"minutes.txt", minutes}}},
        FixtureCase{"news_same_name",
                    "news_same_name.txt",
                    "",
                    0,
                    {{"image.png", red_png}, {"image.png.1", blue_png}}},
        // Spaces for zero, trailing spaces lost, no zero-length line.
        FixtureCase{"old_mailer", "old_mailer.txt", "", 0, {{"minutes.txt", minutes}}},
        FixtureCase{"sharutils_encoded_names",
                    "sharutils_encoded_names.txt",
                    "",
                    0,
                    {{"read me.txt", "Meeting moved to room 4.\n"}, {"hello.txt", hello}}},
        // 38 lines, then what the list server put in, then the sign-off.
        FixtureCase{"list_truncated",
                    "list_truncated.eml",
                    ended,
                    20,
                    {{"scan.bin", scan_bin.substr(0, 1710)}},
                    {"scan.bin (cut)"}},
        // "begin 644 report 1997-" / "1998.pdf": the name as the line gives it.
        FixtureCase{"wrapped_begin", "wrapped_begin.eml", "", 0, {{"report 1997-", report_pdf}}},
        FixtureCase{
            "three_parts_classic", "three_parts_classic.txt", "", 0, {{"photo.jpg", photo_jpg}}},
        FixtureCase{
            "three_parts_tarnwick", "three_parts_tarnwick.txt", "", 0, {{"photo.jpg", photo_jpg}}},
        FixtureCase{"doubled_dot",
                    "doubled_dot.txt",
                    "",
                    0,
                    {{"notes.bin", lcg_bytes(104, 4)}, {"dot14.bin", lcg_bytes(14, 5)}}},
        FixtureCase{"quoted_reply",
                    "quoted_reply.eml",
                    "",
                    0,
                    {{"a.txt", "Meeting moved to room 4, Thursday at ten.\nBring the minutes.\n"},
                     {"b.bin", lcg_bytes(100, 6)},
                     {"c.bin", lcg_bytes(45, 7)}}},
        // The first attachment cut after its first line, then a good one.
        FixtureCase{"digest_cut_then_good",
                    "digest_cut_then_good.txt",
                    no_end,
                    20,
                    {{"red.png", red_png.substr(0, 45)}, {"minutes.txt", minutes}},
                    {"red.png (no end line)"}}),
    test::by_label);

// The committed texts of parts, cuts and quotes, damaged on the way: what
// can be told is told, and no damaged file is reported whole.
std::string without_lines(const std::string& text, std::size_t first, std::size_t last) {
    std::string out;
    std::size_t line = 1;
    for (std::size_t at = 0; at < text.size(); ++line) {
        // The end is the start of the next line and moves the loop on, so each line, the last one
        // included, has to end in a line feed. The line feed belongs to its line and goes away
        // with it.
        const std::size_t end = text.find('\n', at) + 1;
        if (line < first || line > last) out += text.substr(at, end - at);
        at = end;
    }
    return out;
}
std::string cut_line(const std::string& text, std::size_t number, std::size_t keep) {
    // Shortens one line to its first keep characters and leaves its line feed in place, so the
    // line count and all the other lines stay the same. With number 1 and keep 2, "abcdef" becomes
    // "ab". The line must exist and be longer than keep.
    std::size_t at = 0;
    for (std::size_t line = 1; line < number; ++line)
        at = text.find('\n', at) + 1;
    return text.substr(0, at + keep) + text.substr(text.find('\n', at));
}

std::string without_quote_at(std::string text, const std::string& line_start) {
    // Works on its own copy, as the text is passed by value. The two characters removed are the
    // quote mark and its space, so line_start has to begin with them. The first match anywhere in
    // the text is taken, and erase throws if there is none, so a changed fixture cannot go
    // unnoticed.
    return text.erase(text.find(line_start), 2);
}

// Has no status of its own, since the test works it out from the messages. Unlike FixtureCase it
// holds the text itself and not a file name, because each case damages its fixture in its own way.
struct DamagedCase {
    const char* label;
    // Built when the test library collects the cases, before any test body runs, so the fixtures
    // are read at that point also if these tests are filtered out later.
    std::string text;
    // The complete messages, summary included. An empty string also states that the run must
    // succeed.
    std::string err;
    Files files;
};

class DamagedFixture : public testing::TestWithParam<DamagedCase> {};

TEST_P(DamagedFixture, TellsWhatWentWrong) {
    const auto& c = GetParam();
    TempDir dir;
    const auto r = run_tool(dir, {}, c.text);
    // The status follows from the messages: any message at all goes with 20 and silence with 0. So
    // a case cannot describe a file that is damaged but reported as whole without its empty err
    // standing out.
    e2e::expect_outcome(r, "", c.err, c.err.empty() ? 0 : 20);
    EXPECT_EQ(dir.files(), c.files);
}

INSTANTIATE_TEST_SUITE_P(
    Parts, DamagedFixture,
    testing::Values(
        // Part 2 (lines 62 to 122, its headers to its signature) lost: the
        // size line tells.
        DamagedCase{"tarnwick_part_2_lost",
                    without_lines(fixture("three_parts_tarnwick.txt"), 62, 122),
                    "ERROR: file should have been 6000 bytes long but was 3750.\n" +
                        test::not_whole(1, {"photo.jpg (wrong size)"}),
                    {{"photo.jpg", photo_jpg.substr(0, 2250) + photo_jpg.substr(4500)}}},
        // The last line of part 1 (line 59) cut short: no part ends so, and
        // nothing after it is joined to it.
        DamagedCase{"classic_part_1_cut_short",
                    cut_line(fixture("three_parts_classic.txt"), 59, 40),
                    "ERROR: no `end' line\n" + test::not_whole(1, {"photo.jpg (no end line)"}),
                    {{"photo.jpg", photo_jpg.substr(0, 49 * 45)}}},
        DamagedCase{"tarnwick_part_1_cut_short",
                    cut_line(fixture("three_parts_tarnwick.txt"), 59, 40),
                    "ERROR: no `end' line\n" + test::not_whole(1, {"photo.jpg (no end line)"}),
                    {{"photo.jpg", photo_jpg.substr(0, 49 * 45)}}},
        // A quoted line that lost its prefix is read as it stands.
        DamagedCase{"quote_prefix_lost",
                    without_quote_at(fixture("quoted_reply.eml"), "> M36"),
                    "",
                    {{"a.txt", "Meeting moved to room 4, Thursday at ten.\nBring the minutes.\n"},
                     {"b.bin", lcg_bytes(100, 6)},
                     {"c.bin", lcg_bytes(45, 7)}}},
        // The cut section's last good line cut short too: its bytes are
        // not written.
        DamagedCase{"truncated_inside_a_line",
                    cut_line(fixture("list_truncated.eml"), 47, 30),
                    ended + test::not_whole(1, {"scan.bin (cut)"}),
                    {{"scan.bin", scan_bin.substr(0, 1665)}}}),
    test::by_label);

// Text from the uuencode installed here, with names in base64: files of
// sizes around the line length, names with spaces, paths and a repeat.
TEST(RealText, SectionsFromTheInstalledUuencodeWithEncodedNames) {
    TempDir dir;
    // The shell's command -v fails when there is no such program. The test is then skipped and not
    // failed, because it checks against whatever uuencode the machine has and not against
    // committed text.
    if (run_shell(dir, "command -v uuencode").status != 0)
        GTEST_SKIP() << "uuencode (sharutils) is not installed";
    fs::create_directory(dir / "src");
    fs::create_directory(dir / "out");
    // The size and the position in the list decide the bytes, the option and the name go to
    // uuencode, and decoded is what the tool has to make of that name.
    struct Item {
        std::size_t size;
        // -e encodes the name alone and -em encodes the data in base64 as well, so the two options
        // give the two kinds of begin line that encoded() and encoded_b64() write by hand.
        const char* option;
        std::string name;    // on the begin line
        std::string decoded; // the file it gives in out/
    };
    // The order matters: the three items called same get same, same.1 and same.2 in the order they
    // are encoded. The sizes 44, 45 and 46 lie around one full line, and 100003 is 2222 full lines
    // and 13 bytes. Directories in a name, also a leading ../, must be dropped so that the file
    // stays in out/.
    const std::vector<Item> items{
        {0, "-e", "empty", "empty"},
        {1, "-em", "one byte", "one byte"},
        {44, "-e", "dir/sub/x.bin", "x.bin"},
        {45, "-em", "../45.bin", "45.bin"},
        {46, "-e", "caf\xc3\xa9.txt", "caf\xc3\xa9.txt"},
        {1000, "-em", "same", "same"},
        {100003, "-e", "same", "same.1"},
        {90, "-em", "same", "same.2"},
    };
    Files expected{{"src", "<dir>"}, {"out", "<dir>"}};
    // The script changes into src before the pipe starts, so uuencode finds its sources by their
    // short names and the tool, started from the same place, needs ../out as its destination.
    std::string script = "set -o pipefail; cd src && (";
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto& item = items[i];
        // The sources are called f0, f1 and so on, apart from the names on the begin lines: three
        // items share one name, and others hold a path that does not exist under src.
        std::string source = "f";
        source += std::to_string(i);
        std::string bytes(item.size, '\0');
        // 131 is odd, so 256 positions in a row take all 256 byte values before the pattern
        // repeats. Adding i makes the files differ at each position: those called same start with
        // 5, 6 and 7, so a mix-up between them shows at the first byte.
        for (std::size_t k = 0; k < item.size; ++k)
            bytes[k] = static_cast<char>((k * 131 + i) % 256);
        dir.write("src/" + source, bytes);
        // The listing covers the whole directory, so the sources are expected in it next to the
        // decoded files.
        expected["src/" + source] = bytes;
        expected["out/" + item.decoded] = bytes;
        // The name is in single quotes for the shell because one of them holds a space; a name in
        // this list must therefore not hold a single quote. The echo puts a line of prose that
        // starts with the word begin after each section, which the scanner has to pass over.
        script += "uuencode " + std::string(item.option) + " " + source + " '" + item.name +
                  "'; echo 'begin the next one:'; ";
    }
    script += ") | $T TO ../out";
    const auto r = run_shell(dir, script);
    e2e::expect_outcome(r, "", "", 0);
    // Compared name by name: a failure must not print megabytes.
    const Files found = dir.files();
    // The names are compared before the bytes, and with a fatal assertion: after it each expected
    // name is known to be present, so found.at(name) in the last loop cannot throw.
    std::vector<std::string> found_names, expected_names;
    for (const auto& entry : found)
        found_names.push_back(entry.first);
    for (const auto& entry : expected)
        expected_names.push_back(entry.first);
    ASSERT_EQ(found_names, expected_names);
    for (const auto& [name, bytes] : expected)
        EXPECT_TRUE(test::same_bytes(found.at(name), bytes)) << name;
}

} // namespace
