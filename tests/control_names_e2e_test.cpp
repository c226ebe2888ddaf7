// Names with control characters: a source whose last component holds one
// is not encoded, a begin line's name holding one is not written, and every
// message shows such characters of a path as '?'.
#include "e2e_support.hpp"
#include "test_support.hpp"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

using e2e::Files;
using e2e::run_shell;
using e2e::run_tool;
using e2e::TempDir;
using test::cant_open;
// Failures name the case: its bytes would rewrite the terminal.
using test::PrintTo;
namespace fs = std::filesystem;

// Runs the tool on names and paths that hold control bytes and compares its exact output, error
// output and exit status. The cases sit in tables: a struct holds the input and the expected text,
// one parameterised test body lays out the files and runs the tool, and the instantiation below it
// lists the rows. The encoding and wide-name tests also compare the directory's contents
// afterwards, so a stray or missing file fails them. The last group goes through a shell script
// instead, which can put control bytes into typed paths and limit the size of files.
const std::string control_name = "The source file's name holds control characters!\n";
// A whole section for the three bytes "abc". On the data line '#' is 35 - 32 = 3 bytes, and "86)C"
// gives the six-bit values 24, 22, 9 and 35, which join to 97, 98, 99. The last character is a
// checksum: 97 + 98 + 99 = 294, 294 mod 64 = 38, and 38 + 32 is 'F'.
const std::string abc_section = "begin 644 t.bin\n#86)CF\n``\nend\nsize 3\n";

// ---------------------------------------------------------------------------
// Encoding: the source's last component goes onto the begin line.

struct SourceCase {
    // Becomes part of the test's name, so it must be unique within its table and keep to letters,
    // digits and underscores.
    const char* label;
    std::string source; // created holding "abc", its directory too
    // Items that follow the source and "A" on the command line, such as TO and a destination.
    std::vector<std::string> extra;
    std::string out;
    // 10 when the source is refused, 0 when it is encoded.
    int status;
    Files created = {}; // besides the source, its directory and old.txt
};

class SourceName : public testing::TestWithParam<SourceCase> {};

// The body also serves the Accepted rows: whether a source is refused lies wholly in the row's
// out, status and created.
TEST_P(SourceName, IsRefusedWithAControlCharacterInItsLastComponent) {
    const auto& c = GetParam();
    TempDir dir;
    // The file old.txt is there in every case, so the row that names it as destination also proves
    // that a refused run leaves its content alone.
    Files expected{{"old.txt", "old"}};
    dir.write("old.txt", "old");
    const fs::path source(c.source);
    if (source.has_parent_path()) {
        fs::create_directories(dir / source.parent_path().string());
        // Only the full parent path gets an entry, which is enough because the rows use at most
        // one directory level.
        expected[source.parent_path().string()] = "<dir>";
    }
    dir.write(c.source, "abc");
    expected[c.source] = "abc";
    std::vector<std::string> items{c.source, "A"};
    items.insert(items.end(), c.extra.begin(), c.extra.end());
    const auto r = run_tool(dir, items);
    e2e::expect_outcome(r, c.out, "", c.status);
    expected.insert(c.created.begin(), c.created.end());
    // Compares the whole directory, so a refused source must leave no output file behind, not even
    // an empty one.
    EXPECT_EQ(dir.files(), expected);
}

// The rows take both ends of the range 0x01 to 0x1F, and 0x7F, with the control character first,
// inside and last in the name. Text in out beyond control_name means that a further check spoke
// too, as with old.txt.
INSTANTIATE_TEST_SUITE_P(
    Refused, SourceName,
    testing::Values(SourceCase{"line_feed", "a\nb", {}, control_name, 10},
                    SourceCase{"escape", "a\x1b[2Jb", {}, control_name, 10},
                    SourceCase{"tab", "a\tb", {}, control_name, 10},
                    SourceCase{"delete", "a\x7f", {}, control_name, 10},
                    SourceCase{"byte_01_first", "\x01x", {}, control_name, 10},
                    SourceCase{"byte_1f_last", "x\x1f", {}, control_name, 10},
                    SourceCase{"carriage_return_last", "x\r", {}, control_name, 10},
                    SourceCase{"in_dir_and_last", "d\x1b/a\x1b", {}, control_name, 10},
                    SourceCase{"to_new_file", "a\nb", {"TO", "new.uu"}, control_name, 10},
                    // The later checks still run and say their piece.
                    SourceCase{"to_existing_file",
                               "a\nb",
                               {"TO", "old.txt"},
                               control_name + "The output file old.txt already exists!\n",
                               10},
                    // As after a missing source: a refused source ends the
                    // checks that only encoding makes.
                    SourceCase{"to_directory", "a\tb", {"TO", "d/"}, control_name, 10}),
    test::by_label);

// A row without TO expects the section in the tool's output; the one with TO expects that output
// to be empty and the same text in f.uu. Either way the begin line holds the last component byte
// for byte, 0x9B included.
INSTANTIATE_TEST_SUITE_P(
    Accepted, SourceName,
    testing::Values(
        // Only the last component goes onto the begin line.
        SourceCase{"control_in_dir_only",
                   "d\x1b[2J/f.txt",
                   {},
                   "\nbegin 644 f.txt\n#86)CF\n``\nend\nsize 3\n",
                   0},
        SourceCase{"line_feed_in_dir_only",
                   "d\ne/f.txt",
                   {"TO", "f.uu"},
                   "",
                   0,
                   {{"f.uu", "\nbegin 644 f.txt\n#86)CF\n``\nend\nsize 3\n"}}},
        // Bytes from 0x80 up are no control characters here.
        SourceCase{
            "byte_9b", "a\x9b[2Jb", {}, "\nbegin 644 a\x9b[2Jb\n#86)CF\n``\nend\nsize 3\n", 0}),
    test::by_label);

// The refusal names no file; the reason line after it shows the name safely.
TEST(SourceName, MissingSourceIsRefusedWithoutItsName) {
    TempDir dir;
    const auto r = run_tool(dir, {"no\x1b[2Jsuch", "A"});
    e2e::expect_outcome(r, "Unable to open source file!\n",
                        "tarnwick: no?[2Jsuch: No such file or directory\n", 10);
    EXPECT_EQ(dir.files(), Files{});
}

// ---------------------------------------------------------------------------
// Decoding: a reduced name holding a control character is refused.

struct BeginNameCase {
    const char* label;
    std::string name;
    std::vector<std::string> items;
    Files created;
    // The defaults describe success, so a row whose name is accepted gives only the files it
    // creates.
    std::string err = "";
    int status = 0;
};

class ControlInBeginName : public testing::TestWithParam<BeginNameCase> {};

TEST_P(ControlInBeginName, IsRefusedAndShownWithQuestionMarks) {
    const auto& c = GetParam();
    // The line feed that ends the begin line is added here. A name in the table can't hold one
    // itself, as it would end the line early, so the rows try a carriage return but no line feed.
    e2e::expect_begin_line_run("begin 644 " + c.name + "\n", c.items, c.created, c.err, c.status);
}

// Some literals are split because a hex escape takes every hex digit after it: "\x7fb" would be
// one escape, not 0x7F and then 'b'. Keep the split wherever the next character is 0-9 or a-f in
// either case.
INSTANTIATE_TEST_SUITE_P(
    Names, ControlInBeginName,
    testing::Values(BeginNameCase{"escape", "a\x1b[2Jb", {}, {}, cant_open("a?[2Jb"), 20},
                    BeginNameCase{"tab_inside", "a\tb", {}, {}, cant_open("a?b"), 20},
                    BeginNameCase{"carriage_return_inside", "a\rb", {}, {}, cant_open("a?b"), 20},
                    BeginNameCase{"delete",
                                  "a\x7f"
                                  "b",
                                  {},
                                  {},
                                  cant_open("a?b"),
                                  20},
                    BeginNameCase{"byte_01", "\x01", {}, {}, cant_open("?"), 20},
                    BeginNameCase{"several", "\x1b]0;x\x07y", {}, {}, cant_open("?]0;x?y"), 20},
                    BeginNameCase{"with_prefix",
                                  "a\x1b"
                                  "b",
                                  {"TO", "out/"},
                                  {},
                                  cant_open("out/a?b"),
                                  20},
                    // The directory part is dropped; so are its control characters.
                    BeginNameCase{"control_in_dir_part_only", "d\x1b/x", {}, {{"x", "abc"}}},
                    BeginNameCase{
                        "control_in_dir_and_name", "d\x1b/x\x1b", {}, {}, cant_open("x?"), 20},
                    // With a file as destination the name is not used.
                    BeginNameCase{"to_file",
                                  "a\x1b"
                                  "b",
                                  {"TO", "new.bin"},
                                  {{"new.bin", "abc"}}}),
    test::by_label);

// ---------------------------------------------------------------------------
// Names beyond ASCII: letters of any script written and shown as they are;
// C1 controls (U+0080 to U+009F in UTF-8, or bytes 0x80 to 0x9F outside
// a UTF-8 sequence) kept in the file's name, as they may be letters in
// another code page, but shown as '?' in messages and listings.

struct WideNameCase {
    const char* label;
    std::string name;
    // The name as messages and listings show it; it differs from the name only where that holds C1
    // controls.
    std::string shown;
};

class WideName : public testing::TestWithParam<WideNameCase> {};

// The section body for "abc" with 'G' where the right checksum is 'F'. The mismatch makes the tool
// name the file in a message, yet the data still decodes to "abc".
const std::string mismatched_abc = "#86)CG\n``\nend\nsize 3\n";

// The status is 20 for the mismatch although the file is written, so one run shows both the name
// on disk and the name in the message.
TEST_P(WideName, IsWrittenAsItIsAndShownSafely) {
    const auto& c = GetParam();
    TempDir dir;
    const std::string text = "begin 644 " + c.name + "\n" + mismatched_abc;
    dir.write("in.uu", text);
    const auto r = run_tool(dir, {"in.uu"});
    e2e::expect_outcome(r, "",
                        "ERROR: checksum mismatch decoding " + c.shown + ", line 1.\n" +
                            test::not_whole(1, {c.shown + " (checksum mismatch)"}),
                        20);
    // The file must carry the raw bytes of the name, not the shown form. The parentheses around
    // Files keep the macro from splitting its argument at the commas inside the braces.
    EXPECT_EQ(dir.files(), (Files{{"in.uu", text}, {c.name, "abc"}}));
}

TEST_P(WideName, IsListedSafely) {
    const auto& c = GetParam();
    TempDir dir;
    const auto r = run_tool(dir, {"X", "LIST"}, "begin 644 " + c.name + "\n" + mismatched_abc);
    e2e::expect_outcome(r,
                        "mismatch    uu        0644           3  " + c.shown +
                            "\n  line 1: bytes 0-2\n1 section, 3 bytes, 1 not ok\n",
                        "", 20);
    // Listing must not write the section's file, even though the section decodes.
    EXPECT_EQ(dir.files(), Files{});
}

// In the Japanese and emoji rows, bytes such as 0x97 and 0x9F fall in the C1 range but belong to
// longer UTF-8 sequences, so they stay. A C1 control in UTF-8 takes two bytes and shows as one
// '?': C2 9B becomes "?", as does a lone 9B. In latin1, 0xE9 is no valid UTF-8 here but lies above
// 0x9F, so it is shown unchanged.
INSTANTIATE_TEST_SUITE_P(
    Names, WideName,
    testing::Values(WideNameCase{"e_acute", "caf\xC3\xA9", "caf\xC3\xA9"},
                    WideNameCase{"a_macron", "\xC4\x80\xC4\x81", "\xC4\x80\xC4\x81"},
                    WideNameCase{"japanese", "\xE6\x97\xA5\xE6\x9C\xAC",
                                 "\xE6\x97\xA5\xE6\x9C\xAC"},
                    WideNameCase{"emoji", "\xF0\x9F\x98\x80.png", "\xF0\x9F\x98\x80.png"},
                    WideNameCase{"latin1", "\xE9t\xE9", "\xE9t\xE9"},
                    WideNameCase{"csi_in_utf8",
                                 "a\xC2\x9B"
                                 "2Jb",
                                 "a?2Jb"},
                    WideNameCase{"csi_byte",
                                 "a\x9B"
                                 "2Jb",
                                 "a?2Jb"},
                    WideNameCase{"nel_and_osc",
                                 "\xC2\x85x\x9D"
                                 "0;t\x9C",
                                 "?x?0;t?"}),
    test::by_label);

// ---------------------------------------------------------------------------
// Paths in messages: typed on the command line or read from a begin line.

struct MessageCase {
    const char* label;
    // A plain function pointer, so a lambda in the table must capture nothing.
    void (*setup)(const TempDir&);
    // Run by a shell in which $T stands for the tool. Control bytes are written as $'...' escapes,
    // so the C++ literal needs a doubled backslash: "\\e" reaches the shell as \e and the tool as
    // the byte 0x1B.
    std::string script;
    std::string out;
    std::string err;
    int status;
};

class PathInMessage : public testing::TestWithParam<MessageCase> {};

TEST_P(PathInMessage, ShowsControlCharactersAsQuestionMarks) {
    const auto& c = GetParam();
    TempDir dir;
    // The files must be in place before the script starts, as the scripts read them by name.
    c.setup(dir);
    const auto r = run_shell(dir, c.script);
    e2e::expect_outcome(r, c.out, c.err, c.status);
}

// The same wrong checksum 'G' as in mismatched_abc, so that decoding reports the output's path.
void bad_checksum(const TempDir& dir) {
    dir.write("in.uu", "begin 644 t.bin\n#86)CG\n``\nend\nsize 3\n");
}
// Gives a sound section and an existing file whose name holds an escape. Two rows name that file
// as destination; the others use only in.uu and fail on a directory that isn't there.
void old_file(const TempDir& dir) {
    dir.write("in.uu", abc_section);
    dir.write("o\x1bld", "old");
}
// Each line starts with 'M', 77 - 32 = 45 bytes, followed by 60 backticks for 45 zero bytes and
// one for their checksum of 0. A hundred lines make 4500 bytes, which is past the file size limit
// the script sets.
void big_input(const TempDir& dir) {
    std::string in = "begin 644 t.bin\n";
    for (int i = 0; i < 100; ++i)
        in += "M" + std::string(60, '`') + "`\n";
    dir.write("in.uu", in + "``\nend\nsize 4500\n");
}
// On Linux /proc/self/mem opens, but reading it from the start fails as nothing is mapped at
// address 0. That gives an error while reading rather than one on opening.
void mem_links(const TempDir& dir) {
    fs::create_symlink("/proc/self/mem", dir / "m\x1b"
                                               "e");
    fs::create_directory(dir / "d\x1b");
    // For encoding, the control character stands in the directory and not in the last component;
    // otherwise the source would be refused before it is read.
    fs::create_symlink("/proc/self/mem", dir / "d\x1b/mem");
}
// The test calls setup without a check, so a row that needs no files passes this and not a null
// pointer.
void nothing(const TempDir&) {}

// An existing output file ends the run with 10, failures in opening, reading or writing with 20.
// In the writing row the script ignores XFSZ, and the tool inherits that through exec; without it
// the signal would kill the tool at the limit before it could report "File too large".
INSTANTIATE_TEST_SUITE_P(
    Messages, PathInMessage,
    testing::Values(
        MessageCase{"checksum_mismatch_to_file", bad_checksum, "exec $T in.uu TO $'a\\e[2Jb'", "",
                    "ERROR: checksum mismatch decoding a?[2Jb, line 1.\n" +
                        test::not_whole(1, {"a?[2Jb (checksum mismatch)"}),
                    20},
        MessageCase{"checksum_mismatch_in_dir", bad_checksum,
                    "mkdir $'o\\ed' && exec $T in.uu TO $'o\\ed'", "",
                    "ERROR: checksum mismatch decoding o?d/t.bin, line 1.\n" +
                        test::not_whole(1, {"o?d/t.bin (checksum mismatch)"}),
                    20},
        MessageCase{"cant_open_prefix_and_name",
                    [](const TempDir& d) {
                        // The name on the begin line holds an escape as well as the directory
                        // typed after TO, so the message must clean both parts of the joined path:
                        // "o?d/a?b".
                        d.write("in.uu", "begin 644 a\x1b"
                                         "b\n#86)CF\n``\nend\nsize 3\n");
                    },
                    "mkdir $'o\\ed' && exec $T in.uu TO $'o\\ed'", "",
                    cant_open("o?d/a?b") + test::not_whole(1, {"o?d/a?b (not written)"}), 20},
        MessageCase{"output_exists_decode", old_file, "exec $T in.uu TO $'o\\eld'",
                    "The output file o?ld already exists!\n", "", 10},
        MessageCase{"output_exists_encode", old_file, "exec $T in.uu A TO $'o\\eld'",
                    "The output file o?ld already exists!\n", "", 10},
        MessageCase{"cant_open_typed_file", old_file, "exec $T in.uu TO $'no\\x01dir/x'", "",
                    cant_open("no?dir/x") + "tarnwick: no?dir/x: No such file or directory\n" +
                        test::not_whole(1, {"no?dir/x (not written)"}),
                    20},
        MessageCase{"cant_open_typed_prefix", old_file, "exec $T in.uu TO $'no\\x7fdir/'", "",
                    cant_open("no?dir/t.bin") + "tarnwick: no?dir/: No such file or directory\n" +
                        test::not_whole(1, {"no?dir/t.bin (not written)"}),
                    20},
        MessageCase{"error_reading_decode", mem_links, "exec $T $'m\\ee'", "",
                    "ERROR: error reading m?e\n", 20},
        MessageCase{"error_reading_encode", mem_links, "exec $T $'d\\e/mem' A", "\nbegin 600 mem\n",
                    "ERROR: error reading d?/mem\n", 20},
        MessageCase{"error_writing", big_input,
                    "trap '' XFSZ; ulimit -f 1; exec $T in.uu TO $'b\\eig'", "",
                    "ERROR: error writing to b?ig\ntarnwick: b?ig: File too large\n" +
                        test::not_whole(1, {"b?ig (stopped)"}),
                    20},
        MessageCase{"encode_cant_open_typed_file", nothing,
                    "echo abc > f; exec $T f A TO $'no\\tdir/f.uu'", "",
                    cant_open("no?dir/f.uu") + "tarnwick: no?dir/f.uu: No such file or directory\n",
                    20}),
    test::by_label);

} // namespace
