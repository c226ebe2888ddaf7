// LIST: what a text holds, read exactly as decoding reads it, with no file
// written; and TO /dev/null, which takes every section and keeps nothing.
//
// The listing on standard output, one line per section in input order, the
// detail lines of a section right under it, then one summary line:
//
//   ok          uu        0644           3  a.txt
//   mismatch    uu        0644         135  pic.png
//     line 3: bytes 90-134
//   wrong-size  uu        0644           3  b.txt
//     expected 4 bytes
//   bad-data    base64    0600           3  c.bin
//     line 2: invalid character
//   no-name     uu        0644           0
//   5 sections, 144 bytes, 4 not ok
//
// A section line is five columns, each but the last followed by two spaces:
// the status word, left-aligned in 10 characters (ok, mismatch, wrong-size,
// no-end, cut, bad-data, no-name); the kind, left-aligned in 6 (uu for
// tarnwick's own and classic sections, base64); the begin line's permission
// bits (the low nine bits of its mode, all that decoding reads) as four
// octal digits, right-aligned in 6; the bytes decoded, right-aligned in 10;
// the name it would be written under (NAME.1 and so on included, control
// characters as '?'), last, up to the line's end. A section whose begin line
// names nothing at all ends after its byte count; a no-name section shows
// the name it could not be written under, and 0 bytes.
//
// A section gets one word, the first of no-name, bad-data, cut, no-end,
// wrong-size, mismatch that applies, and ok when none does. Detail lines
// start with two spaces: one per data line whose checksum failed, "line N:
// bytes A-B" with the section's byte offsets from 0, both ends included;
// then "expected N bytes" for a wrong size; "line N: invalid character",
// "line N: padding before the end of the data" or "incomplete group at the
// end of the data" for bad base64 data. Lines count from 1 after the begin
// line, as in messages.
//
// The summary: "N sections, M bytes, K not ok" ("1 section", "1 byte").
// Faults of sections are shown in the list only: standard error stays empty
// but for "ERROR: no `begin' line!" when the text holds no section (and then
// nothing is listed). Status 0 when every section is ok, 20 otherwise.
#include "e2e_support.hpp"
#include "test_support.hpp"

#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <sstream>

namespace {

using e2e::Files;
using e2e::run_shell;
using e2e::run_tool;
using e2e::TempDir;
using test::command_line;
using test::no_begin;
using test::PrintTo;
using test::random_bytes;
namespace fs = std::filesystem;

std::string mismatch(const std::string& path, int line) {
    return "ERROR: checksum mismatch decoding " + path + ", line " + std::to_string(line) + ".\n";
}
std::string wrong_size(const std::string& expected, const std::string& written) {
    return "ERROR: file should have been " + expected + " bytes long but was " + written + ".\n";
}

// "abc" and "xyz" worked out by hand; "ABC" is QUJD in base64.
const std::string abc_line = "#86)CF\n";
const std::string xyz_line = "#>'EZK\n";

std::string own(const std::string& name, const std::string& data = abc_line,
                const std::string& size = "3") {
    return "begin 644 " + name + "\n" + data + "``\nend\nsize " + size + "\n";
}
std::string classic(const std::string& name) {
    return "begin 644 " + name + "\n#>'EZ\n`\nend\n";
}
std::string b64(const std::string& name, const std::string& data = "QUJD\n",
                const std::string& mode = "644") {
    return "begin-base64 " + mode + " " + name + "\n" + data + "====\n";
}

std::string pad_right(std::string text, std::size_t width) {
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
}
std::string pad_left(std::string text, std::size_t width) {
    if (text.size() < width) text.insert(0, width - text.size(), ' ');
    return text;
}

// One section line as the comment at the top describes it.
std::string row(const std::string& word, const std::string& kind, const std::string& mode,
                long long bytes, const std::string& name) {
    std::string line = pad_right(word, 10) + "  " + pad_right(kind, 6) + "  " + pad_left(mode, 6) +
                       "  " + pad_left(std::to_string(bytes), 10);
    if (!name.empty()) line += "  " + name;
    return line + "\n";
}
std::string plural(long long n, const std::string& word) {
    return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}
std::string summary(long long sections, long long bytes, long long not_ok) {
    return plural(sections, "section") + ", " + plural(bytes, "byte") + ", " +
           std::to_string(not_ok) + " not ok\n";
}
std::string bad_line(int line, long long first, long long last) {
    return "  line " + std::to_string(line) + ": bytes " + std::to_string(first) + "-" +
           std::to_string(last) + "\n";
}

// The format itself, byte for byte, so that the helpers above cannot drift.
TEST(ListFormat, IsExactlyAsDescribed) {
    TempDir dir;
    const std::string text = own("a.txt") + own("m.bin", abc_line + "#86)CG\n", "6") +
                             b64("c.bin", "QUJD\nQU*D\n", "600") + "begin 644\n" + abc_line +
                             "``\nend\n";
    dir.write("in.txt", text);
    const auto r = run_tool(dir, {"in.txt", "LIST"});
    e2e::expect_outcome(r,
                        "ok          uu        0644           3  a.txt\n"
                        "mismatch    uu        0644           6  m.bin\n"
                        "  line 2: bytes 3-5\n"
                        "bad-data    base64    0600           3  c.bin\n"
                        "  line 2: invalid character\n"
                        "no-name     uu        0644           0\n"
                        "4 sections, 12 bytes, 3 not ok\n",
                        "", 20);
    EXPECT_EQ(dir.files(), (Files{{"in.txt", text}}));
}

// ---------------------------------------------------------------------------
// Texts listed from a file in a directory that holds them and a few files
// of its own: the listing, the status, and the directory unchanged.

struct ListCase {
    const char* label;
    std::string input;
    std::string out;
    int status;
    std::string err = "";
    Files before = {};
};

class List : public testing::TestWithParam<ListCase> {};

TEST_P(List, ListsWithoutWriting) {
    const auto& c = GetParam();
    TempDir dir;
    Files expected = c.before;
    expected["in.txt"] = c.input;
    expected["out"] = "<dir>";
    dir.write("in.txt", c.input);
    fs::create_directory(dir / "out");
    for (const auto& [name, bytes] : c.before)
        dir.write(name, bytes);
    const auto r = run_tool(dir, {"in.txt", "LIST"});
    e2e::expect_outcome(r, c.out, c.err, c.status);
    EXPECT_EQ(dir.files(), expected);
}

// The same from standard input, with X and the keyword in lower case.
TEST_P(List, ListsTheSameFromStandardInput) {
    const auto& c = GetParam();
    TempDir dir;
    for (const auto& [name, bytes] : c.before)
        dir.write(name, bytes);
    const auto r = run_tool(dir, {"X", "list"}, c.input);
    e2e::expect_outcome(r, c.out, c.err, c.status);
    EXPECT_EQ(dir.files(), c.before);
}

const std::string every_word_text =
    own("a.txt") + own("m.bin", abc_line + "#86)CG\n" + abc_line, "9") +
    own("s.txt", abc_line, "4") + "begin 600 n.txt\n" + abc_line + "``\nThanks.\n" +
    b64("b.bin", "QUJD\nQU*D\n", "755") + "begin 644\n" + abc_line + "``\nend\n" + b64("c.bin") +
    "begin 644 z.txt\n" + xyz_line;
const std::string every_word_list =
    row("ok", "uu", "0644", 3, "a.txt") + row("mismatch", "uu", "0644", 9, "m.bin") +
    bad_line(2, 3, 5) + row("wrong-size", "uu", "0644", 3, "s.txt") + "  expected 4 bytes\n" +
    row("no-end", "uu", "0600", 3, "n.txt") + row("bad-data", "base64", "0755", 3, "b.bin") +
    "  line 2: invalid character\n" + row("no-name", "uu", "0644", 0, "") +
    row("ok", "base64", "0644", 3, "c.bin") + row("cut", "uu", "0644", 3, "z.txt") +
    summary(8, 27, 6);

INSTANTIATE_TEST_SUITE_P(
    Texts, List,
    testing::Values(
        ListCase{"one_section", own("a.txt"),
                 row("ok", "uu", "0644", 3, "a.txt") + summary(1, 3, 0), 0},
        ListCase{"every_status_word", every_word_text, every_word_list, 20},
        ListCase{"kinds_and_modes",
                 "begin 755 run.sh\n" + abc_line + "``\nend\n" + classic("c.txt") +
                     b64("b.bin", "QUJD\n", "600") + "begin 100644 full.mode\n" + abc_line +
                     "``\nend\n",
                 row("ok", "uu", "0755", 3, "run.sh") + row("ok", "uu", "0644", 3, "c.txt") +
                     row("ok", "base64", "0600", 3, "b.bin") +
                     row("ok", "uu", "0644", 3, "full.mode") + summary(4, 12, 0),
                 0},
        ListCase{"empty_section", "begin 644 e\n``\nend\n",
                 row("ok", "uu", "0644", 0, "e") + summary(1, 0, 0), 0},
        ListCase{"among_prose",
                 "Hi,\nbegin the review at 10.\n" + own("a.txt") + "\n-- \nAnn\n" + b64("b.bin") +
                     "size 4 is fine.\n",
                 row("ok", "uu", "0644", 3, "a.txt") + row("ok", "base64", "0644", 3, "b.bin") +
                     summary(2, 6, 0),
                 0},
        ListCase{"two_mismatches",
                 own("m.bin", "#86)CG\n" + abc_line + "#86)CE\n" + xyz_line, "12"),
                 row("mismatch", "uu", "0644", 12, "m.bin") + bad_line(1, 0, 2) +
                     bad_line(3, 6, 8) + summary(1, 12, 1),
                 20},
        // The size line is checked too; the word is wrong-size, the lines stay listed.
        ListCase{"mismatch_and_wrong_size", own("m.bin", "#86)CG\n", "4"),
                 row("wrong-size", "uu", "0644", 3, "m.bin") + bad_line(1, 0, 2) +
                     "  expected 4 bytes\n" + summary(1, 3, 1),
                 20},
        ListCase{"cut_after_a_mismatch", "begin 644 m.bin\n#86)CG\n" + abc_line,
                 row("cut", "uu", "0644", 6, "m.bin") + bad_line(1, 0, 2) + summary(1, 6, 1), 20},
        ListCase{"cut_base64", "begin-base64 644 b.bin\nQUJD\n",
                 row("cut", "base64", "0644", 3, "b.bin") + summary(1, 3, 1), 20},
        ListCase{"no_end_by_a_begin_line", "begin 644 a.txt\n" + abc_line + own("b.txt", xyz_line),
                 row("no-end", "uu", "0644", 3, "a.txt") + row("ok", "uu", "0644", 3, "b.txt") +
                     summary(2, 6, 1),
                 20},
        ListCase{"base64_padding", b64("b.bin", "QUJD\nQQ==QUJD\n"),
                 row("bad-data", "base64", "0644", 4, "b.bin") +
                     "  line 2: padding before the end of the data\n" + summary(1, 4, 1),
                 20},
        ListCase{"base64_partial_group", b64("b.bin", "QUJDRA\n"),
                 row("bad-data", "base64", "0644", 3, "b.bin") +
                     "  incomplete group at the end of the data\n" + summary(1, 3, 1),
                 20},
        ListCase{"base64_wrong_size", b64("b.bin") + "size 5\n",
                 row("wrong-size", "base64", "0644", 3, "b.bin") + "  expected 5 bytes\n" +
                     summary(1, 3, 1),
                 20},
        // 2^64 + 3, as written, where 64 bits would match.
        ListCase{"size_beyond_64_bits", own("s.bin", abc_line, "18446744073709551619"),
                 row("wrong-size", "uu", "0644", 3, "s.bin") +
                     "  expected 18446744073709551619 bytes\n" + summary(1, 3, 1),
                 20},
        ListCase{"unusable_names",
                 own("..") + own("a\x1b[2Jb") + "begin 644 \n" + abc_line + "``\nend\n",
                 row("no-name", "uu", "0644", 0, "..") + row("no-name", "uu", "0644", 0, "a?[2Jb") +
                     row("no-name", "uu", "0644", 0, "") + summary(3, 0, 3),
                 20},
        ListCase{"names_reduced", own("../../etc/x") + b64("sub/dir/y"),
                 row("ok", "uu", "0644", 3, "x") + row("ok", "base64", "0644", 3, "y") +
                     summary(2, 6, 0),
                 0},
        ListCase{"encoded_names",
                 "begin-encoded 644 YS50eHQ=\n" + abc_line + "``\nend\n" +
                     "begin-base64-encoded 600 Yi5iaW4=\nQUJD\n====\n",
                 row("ok", "uu", "0644", 3, "a.txt") + row("ok", "base64", "0600", 3, "b.bin") +
                     summary(2, 6, 0),
                 0},
        // Listed under the names decoding would give them.
        ListCase{"shared_names", own("a.txt") + own("a.txt", xyz_line) + b64("a.txt"),
                 row("ok", "uu", "0644", 3, "a.txt") + row("ok", "uu", "0644", 3, "a.txt.1") +
                     row("ok", "base64", "0644", 3, "a.txt.2") + summary(3, 9, 0),
                 0},
        ListCase{"existing_files_untouched", own("a.txt") + own("a.txt", xyz_line),
                 row("ok", "uu", "0644", 3, "a.txt") + "  replaces an existing file\n" +
                     row("ok", "uu", "0644", 3, "a.txt.2") + summary(2, 6, 0),
                 0, "", Files{{"a.txt", "old"}, {"a.txt.1", "old"}}},
        ListCase{"no_section", "Hello\nbegin 2 weeks from now.\n\nBye\n", "", 20, no_begin},
        ListCase{"empty_input", "", "", 20, no_begin}),
    test::by_label);

// LIST writes nothing, whatever TO would say: with TO or with A it is refused.
struct RefusalCase {
    const char* label;
    std::vector<std::string> items;
    std::string err; // the word not taken, on standard error
};

std::string not_going_with(const std::string& word, const std::string& earlier) {
    return "tarnwick: " + word + " not taken: it does not go with " + earlier +
           "; see tarnwick --help\n";
}

class ListRefused : public testing::TestWithParam<RefusalCase> {};

TEST_P(ListRefused, AsACommandLineError) {
    TempDir dir;
    const std::string text = own("a.txt");
    dir.write("in.txt", text);
    fs::create_directory(dir / "out");
    const auto r = run_tool(dir, GetParam().items, text);
    e2e::expect_outcome(r, command_line, GetParam().err, 10);
    EXPECT_EQ(dir.files(), (Files{{"in.txt", text}, {"out", "<dir>"}}));
}

INSTANTIATE_TEST_SUITE_P(
    Items, ListRefused,
    testing::Values(
        RefusalCase{"to_file", {"in.txt", "LIST", "TO", "new.bin"}, not_going_with("TO", "LIST")},
        RefusalCase{"to_dir", {"in.txt", "LIST", "TO", "out/"}, not_going_with("TO", "LIST")},
        RefusalCase{
            "to_dev_null", {"in.txt", "LIST", "TO", "/dev/null"}, not_going_with("TO", "LIST")},
        RefusalCase{"to_equals", {"in.txt", "TO=out", "LIST"}, not_going_with("LIST", "TO=out")},
        // Without FILE, the switch may have been meant as the file.
        RefusalCase{"from_stdin_to_dir",
                    {"LIST", "TO", "out"},
                    "tarnwick: TO not taken: it does not go with LIST; a file named LIST is "
                    "FILE=LIST; see tarnwick --help\n"},
        RefusalCase{"with_a", {"in.txt", "A", "LIST"}, not_going_with("LIST", "A")},
        RefusalCase{"with_encode", {"ENCODE", "in.txt", "list"}, not_going_with("list", "ENCODE")},
        RefusalCase{"with_a_and_to",
                    {"in.txt", "A", "LIST", "TO", "new.txt"},
                    not_going_with("LIST", "A")}),
    test::by_label);

// ---------------------------------------------------------------------------
// Damage made to a text that the binary wrote, and found where it was made.

std::string enc_char(int v) {
    return std::string(1, v == 0 ? '`' : static_cast<char>(v + 0x20));
}
int dec_value(char c) {
    return (static_cast<unsigned char>(c) - 0x20) & 0x3F;
}

std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}
std::string join_lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines)
        text += line + "\n";
    return text;
}

// The text of `size` random bytes as the binary encodes it, by lines: an
// empty line, the begin line, the data lines from index 2, then the
// zero-length line, end and size.
std::vector<std::string> encoded_lines(const TempDir& dir, const std::string& name,
                                       std::size_t size) {
    fs::create_directory(dir / "src");
    dir.write("src/" + name, random_bytes(size, size));
    const auto r = run_shell(dir, "cd src && $T " + name + " A");
    EXPECT_EQ(r.status, 0) << r.err;
    fs::remove_all(dir / "src");
    return split_lines(r.out);
}

// The first group's last character of data line `n` (from 1) one value up:
// the line's byte sum moves by 1 or -63, never a multiple of 64.
void damage(std::vector<std::string>& lines, int n) {
    std::string& line = lines[static_cast<std::size_t>(n) + 1];
    line[4] = enc_char((dec_value(line[4]) + 1) & 0x3F)[0];
}

struct DamageCase {
    const char* label;
    std::size_t size;
    std::vector<int> damaged; // data lines whose checksum fails
    int dropped = 0;          // a data line left out (the size line tells)
    int cut_after = 0;        // the text ends after this data line
};

class Damaged : public testing::TestWithParam<DamageCase> {};

TEST_P(Damaged, ListsTheLinesAndBytesDamaged) {
    const auto& c = GetParam();
    TempDir dir;
    auto lines = encoded_lines(dir, "d.bin", c.size);
    const long long size = static_cast<long long>(c.size);
    const int data_lines = static_cast<int>((c.size + 44) / 45);
    for (const int n : c.damaged)
        damage(lines, n);

    std::string details;
    std::string err;
    for (const int n : c.damaged) {
        const long long first = 45LL * (n - 1);
        const long long last = std::min(45LL * n, size) - 1;
        details += bad_line(n, first, last);
        err += mismatch("d.bin", n);
    }
    long long bytes = size;
    std::string word = c.damaged.empty() ? "ok" : "mismatch";
    if (c.dropped > 0) {
        const long long line_bytes = c.dropped == data_lines ? size - 45LL * (data_lines - 1) : 45;
        bytes -= line_bytes;
        lines.erase(lines.begin() + c.dropped + 1);
        word = "wrong-size";
        details += "  expected " + std::to_string(size) + " bytes\n";
        err += wrong_size(std::to_string(size), std::to_string(bytes));
    }
    if (c.cut_after > 0) {
        bytes = 45LL * c.cut_after;
        lines.resize(static_cast<std::size_t>(c.cut_after) + 2);
        word = "cut";
        err += "ERROR: input ended unexpectedly!\n";
    }
    const std::string text = join_lines(lines);
    const std::string listing =
        row(word, "uu", "0644", bytes, "d.bin") + details + summary(1, bytes, word == "ok" ? 0 : 1);
    dir.write("in.txt", text);

    const auto listed = run_tool(dir, {"in.txt", "LIST"});
    e2e::expect_outcome(listed, listing, "", word == "ok" ? 0 : 20);
    EXPECT_EQ(dir.files(), (Files{{"in.txt", text}}));

    // Decoding the same text says the same, and writes the bytes listed.
    const auto decoded = run_tool(dir, {"in.txt"});
    const std::map<std::string, std::string> why = {
        {"mismatch", "checksum mismatch"}, {"wrong-size", "wrong size"}, {"cut", "cut"}};
    if (word != "ok") err += test::not_whole(1, {"d.bin (" + why.at(word) + ")"});
    e2e::expect_outcome(decoded, "", err, word == "ok" ? 0 : 20);
    auto files = dir.files();
    ASSERT_EQ(files.count("d.bin"), 1u);
    EXPECT_EQ(static_cast<long long>(files["d.bin"].size()), bytes);
}

INSTANTIATE_TEST_SUITE_P(Damage, Damaged,
                         testing::Values(DamageCase{"clean", 1000, {}},
                                         DamageCase{"first_line", 1000, {1}},
                                         DamageCase{"line_3", 1000, {3}},
                                         // The last line holds 1000 - 22 * 45 = 10 bytes: 990-999.
                                         DamageCase{"last_line", 1000, {23}},
                                         DamageCase{"three_lines", 1000, {2, 7, 19}},
                                         DamageCase{"every_line_of_a_short_text", 100, {1, 2, 3}},
                                         DamageCase{"line_dropped", 1000, {}, 5},
                                         DamageCase{"last_line_dropped", 1000, {}, 23},
                                         DamageCase{"damaged_and_dropped", 1000, {4}, 9},
                                         DamageCase{"cut", 1000, {}, 0, 10},
                                         DamageCase{"damaged_then_cut", 1000, {6}, 0, 12}),
                         test::by_label);

// Base64 text as `uuencode -m` writes it: 60 characters (45 bytes) a line.
std::string base64_lines(const std::string& bytes) {
    return test::wrap(test::base64_of(bytes), 60);
}

TEST(DamagedBase64, ListsTheLineOfTheStrayCharacter) {
    const std::string bytes = random_bytes(500, 500);
    auto lines = split_lines(base64_lines(bytes));
    lines[4][1] = '*'; // line 5, in its first group
    const std::string text = "begin-base64 644 b.bin\n" + join_lines(lines) + "====\n";
    TempDir dir;
    dir.write("in.txt", text);
    const auto listed = run_tool(dir, {"in.txt", "LIST"});
    e2e::expect_outcome(listed,
                        row("bad-data", "base64", "0644", 180, "b.bin") +
                            "  line 5: invalid character\n" + summary(1, 180, 1),
                        "", 20);
    EXPECT_EQ(dir.files(), (Files{{"in.txt", text}}));

    const auto decoded = run_tool(dir, {"in.txt"});
    e2e::expect_outcome(decoded, "",
                        "ERROR: invalid character decoding b.bin, line 5.\n" +
                            test::not_whole(1, {"b.bin (bad data)"}),
                        20);
    EXPECT_TRUE(test::same_bytes(dir.read("b.bin"), bytes.substr(0, 180)));
}

// ---------------------------------------------------------------------------
// What LIST says of each section equals what decoding writes: the same
// names, the same byte counts, read off the listing as awk would read it.

std::map<std::string, std::size_t> listed_sizes(const std::string& listing) {
    std::map<std::string, std::size_t> sizes;
    const auto lines = split_lines(listing);
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) { // the last is the summary
        if (lines[i].starts_with(' ')) continue;         // a detail line
        std::istringstream fields(lines[i]);
        std::string word, kind, mode, name;
        std::size_t bytes = 0;
        fields >> word >> kind >> mode >> bytes;
        std::getline(fields >> std::ws, name);
        if (word != "no-name") sizes[name] = bytes;
    }
    return sizes;
}

TEST(ListFigures, EqualWhatDecodingWrites) {
    TempDir dir;
    auto big = encoded_lines(dir, "big.bin", 100003);
    damage(big, 1000);
    auto other = encoded_lines(dir, "big.bin", 4500);
    other.resize(60); // cut inside its data
    const std::string text = "From: someone@example.org\n\n" + join_lines(big) + own("a.txt") +
                             classic("a.txt") + b64("b.bin", base64_lines(random_bytes(777, 7))) +
                             own("..") + join_lines(other);
    dir.write("in.txt", text);
    fs::create_directory(dir / "out");

    const auto listed = run_tool(dir, {"in.txt", "LIST"});
    EXPECT_EQ(listed.err, "");
    EXPECT_EQ(listed.status, 20);
    EXPECT_EQ(dir.files(), (Files{{"in.txt", text}, {"out", "<dir>"}}));
    EXPECT_TRUE(listed.out.ends_with("\n" + summary(6, 100003 + 3 + 3 + 777 + 58 * 45, 3)))
        << listed.out;

    const auto decoded = run_tool(dir, {"in.txt", "TO", "out/"});
    EXPECT_EQ(decoded.status, 20);
    std::map<std::string, std::size_t> written;
    for (const auto& [name, bytes] : dir.files())
        if (name.starts_with("out/")) written[name.substr(4)] = bytes.size();
    EXPECT_EQ(listed_sizes(listed.out), written);
    EXPECT_EQ(written, (std::map<std::string, std::size_t>{{"big.bin", 100003},
                                                           {"a.txt", 3},
                                                           {"a.txt.1", 3},
                                                           {"b.bin", 777},
                                                           {"big.bin.1", 58 * 45}}));
}

// The committed texts of mail and news, listed.
struct FixtureListCase {
    const char* label;
    const char* fixture;
    std::string out;
    int status;
};

class ListFixture : public testing::TestWithParam<FixtureListCase> {};

TEST_P(ListFixture, ListsEveryAttachment) {
    const auto& c = GetParam();
    TempDir dir;
    const fs::path path = fs::path(TARNWICK_REAL_TEXT_FIXTURES) / c.fixture;
    const auto r = run_tool(dir, {path.string(), "LIST"});
    e2e::expect_outcome(r, c.out, "", c.status);
    EXPECT_EQ(dir.files(), Files{});
}

INSTANTIATE_TEST_SUITE_P(
    Messages, ListFixture,
    testing::Values(
        FixtureListCase{"mail_prose", "mail_prose.eml",
                        row("ok", "uu", "0644", 57, "minutes.txt") + summary(1, 57, 0), 0},
        FixtureListCase{"news_same_name", "news_same_name.txt",
                        row("ok", "uu", "0644", 69, "image.png") +
                            row("ok", "uu", "0644", 69, "image.png.1") + summary(2, 138, 0),
                        0},
        FixtureListCase{"old_mailer", "old_mailer.txt",
                        row("ok", "uu", "0644", 57, "minutes.txt") + summary(1, 57, 0), 0},
        FixtureListCase{"sharutils_encoded_names", "sharutils_encoded_names.txt",
                        row("ok", "uu", "0644", 25, "read me.txt") +
                            row("ok", "base64", "0644", 14, "hello.txt") + summary(2, 39, 0),
                        0},
        FixtureListCase{"list_truncated", "list_truncated.eml",
                        row("cut", "uu", "0644", 1710, "scan.bin") + "  lines 39-40: other text\n" +
                            summary(1, 1710, 1),
                        20},
        FixtureListCase{"wrapped_begin", "wrapped_begin.eml",
                        row("ok", "uu", "0644", 500, "report 1997-") + "  line 1: other text\n" +
                            summary(1, 500, 0),
                        0},
        FixtureListCase{"three_parts_classic", "three_parts_classic.txt",
                        row("ok", "uu", "0644", 6000, "photo.jpg") +
                            "  lines 51-61: other text\n  lines 112-122: other text\n" +
                            summary(1, 6000, 0),
                        0},
        FixtureListCase{"three_parts_tarnwick", "three_parts_tarnwick.txt",
                        row("ok", "uu", "0644", 6000, "photo.jpg") +
                            "  lines 51-61: other text\n  lines 112-122: other text\n" +
                            summary(1, 6000, 0),
                        0},
        FixtureListCase{"quoted_reply", "quoted_reply.eml",
                        row("ok", "uu", "0644", 61, "a.txt") +
                            row("ok", "uu", "0644", 100, "b.bin") +
                            row("ok", "uu", "0644", 45, "c.bin") + summary(3, 206, 0),
                        0},
        FixtureListCase{"digest_cut_then_good", "digest_cut_then_good.txt",
                        row("no-end", "uu", "0644", 45, "red.png") + "  lines 2-6: other text\n" +
                            row("ok", "uu", "0644", 57, "minutes.txt") + summary(2, 102, 1),
                        20}),
    test::by_label);

// What the encoder writes, through a pipe: its mode and size, listed.
TEST(ListPipe, ListsWhatTheEncoderWrites) {
    TempDir dir;
    dir.write("in.bin", random_bytes(4000, 4));
    const auto r = run_shell(dir, "set -o pipefail; chmod 600 in.bin && $T in.bin A | $T LIST");
    e2e::expect_outcome(r,
                        row("ok", "uu", "0600", 4000, "in.bin") + "  replaces an existing file\n" +
                            summary(1, 4000, 0),
                        "", 0);
    EXPECT_EQ(dir.files(), (Files{{"in.bin", random_bytes(4000, 4)}}));
}

// The listing's own output: a failed write is an error; the `?` prompt takes LIST.
struct OutputCase {
    const char* label;
    std::string script;
    std::string out;
    std::string err;
    int status;
};

class ListOutput : public testing::TestWithParam<OutputCase> {};

TEST_P(ListOutput, IsWrittenOrReported) {
    const auto& c = GetParam();
    TempDir dir;
    const std::string text = own("a.txt") + own("b.txt", xyz_line);
    dir.write("in.txt", text);
    const auto r = run_shell(dir, c.script);
    e2e::expect_outcome(r, c.out, c.err, c.status);
    EXPECT_EQ(dir.files(), (Files{{"in.txt", text}}));
}

const std::string two_rows =
    row("ok", "uu", "0644", 3, "a.txt") + row("ok", "uu", "0644", 3, "b.txt") + summary(2, 6, 0);

INSTANTIATE_TEST_SUITE_P(
    Scripts, ListOutput,
    testing::Values(
        // A closed standard output stands as /dev/null open for reading only.
        OutputCase{"closed", "exec $T in.txt LIST >&-", "",
                   "ERROR: error writing to stdout\ntarnwick: stdout: Bad file descriptor\n", 20},
        OutputCase{"full", "exec $T in.txt LIST > /dev/full", "",
                   "ERROR: error writing to stdout\ntarnwick: stdout: No space left on device\n",
                   20},
        OutputCase{"through_a_pipe", "set -o pipefail; $T LIST < in.txt | cat", two_rows, "", 0},
        OutputCase{"prompt", "echo 'in.txt list' | $T '?'", test::prompt + two_rows, "", 0},
        OutputCase{"prompt_refused", "echo 'LIST TO x' | $T '?'", test::prompt + command_line,
                   "tarnwick: TO not taken: it does not go with LIST; a file named LIST is "
                   "FILE=LIST; see tarnwick --help\n",
                   10}),
    test::by_label);

// ---------------------------------------------------------------------------
// TO /dev/null takes every section: each is decoded and checked, nothing is
// kept, and the messages and status are those of decoding.

struct NullCase {
    const char* label;
    std::string input;
    std::string err;
    int status;
};

class ToDevNull : public testing::TestWithParam<NullCase> {};

TEST_P(ToDevNull, ChecksEverySection) {
    const auto& c = GetParam();
    TempDir dir;
    dir.write("in.txt", c.input);
    const auto r = run_tool(dir, {"in.txt", "TO", "/dev/null"});
    e2e::expect_outcome(r, "", c.err, c.status);
    EXPECT_EQ(dir.files(), (Files{{"in.txt", c.input}}));
}

TEST_P(ToDevNull, ChecksEverySectionFromStandardInput) {
    const auto& c = GetParam();
    TempDir dir;
    const auto r = run_tool(dir, {"TO=/dev/null"}, c.input);
    e2e::expect_outcome(r, "", c.err, c.status);
    EXPECT_EQ(dir.files(), Files{});
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ToDevNull,
    testing::Values(
        NullCase{"one_section", own("a.txt"), "", 0},
        NullCase{"three_kinds", own("a.txt") + classic("b.txt") + b64("c.bin"), "", 0},
        NullCase{"one_name_twice", own("a.txt") + own("a.txt", xyz_line), "", 0},
        NullCase{"mismatch_in_the_second",
                 own("a.txt") + own("b.txt", abc_line + "#86)CG\n", "6") + b64("c.bin"),
                 mismatch("/dev/null", 2) + test::not_whole(3, {"/dev/null (checksum mismatch)"}),
                 20},
        NullCase{"wrong_size_in_the_third",
                 own("a.txt") + b64("c.bin") + own("d.txt", xyz_line, "4"),
                 wrong_size("4", "3") + test::not_whole(3, {"/dev/null (wrong size)"}), 20},
        NullCase{"cut_at_the_end", own("a.txt") + "begin 644 b.txt\n" + xyz_line,
                 "ERROR: input ended unexpectedly!\n" + test::not_whole(2, {"/dev/null (cut)"}),
                 20},
        NullCase{"no_section", "Hello\n", no_begin, 20}),
    test::by_label);

} // namespace
