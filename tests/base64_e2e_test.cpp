// Base64 sections through the real binary: data lines of any length and
// line end, sections of both kinds mixed, long and deep lines, and text
// written by the classic tools. The scans (begin lines, the ==== terminator
// and its size line, damaged data), the destinations and the modes of base64
// sections share their tables with the uuencode sections, in
// decode_e2e_test.cpp and modes_e2e_test.cpp.
#include "e2e_support.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <sstream>
#include <tuple>

namespace {

using namespace std::string_literals;
using e2e::Files;
using e2e::run_shell;
using e2e::run_tool;
using e2e::TempDir;
using test::base64_of;
using test::base64_section;
using test::invalid;
using test::padding;
using test::PrintTo;
using test::repeat;
using test::same_bytes;
using test::wrap;
namespace fs = std::filesystem;

// Runs that read long lines go through a guard, so that a run that never
// ends fails its test (status 137) instead of holding up the whole suite.
// The limits are far beyond what the runs need, under the sanitizers too:
// they catch hangs, they do not time anything.
const std::string guarded = "exec timeout -s KILL 120 $T";

// Byte i is i % 256: the content of every committed fixture.
std::string pattern(std::size_t n) {
    std::string out(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<char>(i % 256);
    return out;
}

// "ABC" as one group.
const std::string abc_section = base64_section("t.bin", "QUJD\n");

// ---------------------------------------------------------------------------
// Data lines of every length and line end, encoded here and decoded by the
// binary.

struct LinesCase {
    const char* label;
    std::size_t size;  // random bytes
    std::size_t width; // characters per line
    std::string eol;   // after every line, the begin line and the terminator
};

class Base64Lines : public testing::TestWithParam<LinesCase> {};

TEST_P(Base64Lines, GiveBackEveryByte) {
    const auto& c = GetParam();
    const std::string data = test::random_bytes(c.size, c.size);
    const std::string text =
        "begin-base64 644 out.bin" + c.eol + wrap(base64_of(data), c.width, c.eol) + "====" + c.eol;
    TempDir dir;
    dir.write("in.txt", text);
    const auto r = run_tool(dir, {"in.txt"});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    auto files = dir.files();
    EXPECT_EQ(files.erase("in.txt"), 1u);
    ASSERT_EQ(files.size(), 1u);
    ASSERT_EQ(files.begin()->first, "out.bin");
    EXPECT_TRUE(same_bytes(files.begin()->second, data));
}

INSTANTIATE_TEST_SUITE_P(
    Widths, Base64Lines,
    testing::Values(LinesCase{"width_60", 100000, 60, "\n"},
                    LinesCase{"width_76", 100000, 76, "\n"}, LinesCase{"width_4", 3000, 4, "\n"},
                    LinesCase{"width_1", 3000, 1, "\n"}, LinesCase{"width_2", 3000, 2, "\n"},
                    LinesCase{"width_3", 3000, 3, "\n"}, LinesCase{"width_5", 3000, 5, "\n"},
                    LinesCase{"width_77", 100000, 77, "\n"},
                    LinesCase{"width_4095", 100000, 4095, "\n"},
                    LinesCase{"width_65536", 1000000, 65536, "\n"},
                    LinesCase{"one_line", 100000, 200000, "\n"}, LinesCase{"empty", 0, 76, "\n"},
                    LinesCase{"size_1", 1, 76, "\n"}, LinesCase{"size_2", 2, 76, "\n"}),
    test::by_label);

INSTANTIATE_TEST_SUITE_P(LineEnds, Base64Lines,
                         testing::Values(LinesCase{"crlf_76", 100000, 76, "\r\n"},
                                         LinesCase{"crlf_1", 3000, 1, "\r\n"},
                                         LinesCase{"crlf_77", 100000, 77, "\r\n"},
                                         LinesCase{"space", 100000, 76, " \n"},
                                         LinesCase{"spaces_and_tabs", 100000, 60, " \t \t\n"},
                                         LinesCase{"cr_then_blanks", 100000, 76, "\r \t\n"},
                                         LinesCase{"blanks_then_cr", 100000, 76, "\t \r\n"},
                                         LinesCase{"cr_among_blanks", 100000, 5, " \r \n"},
                                         LinesCase{"blanks_on_1_char_lines", 3000, 1, " \t\n"}),
                         test::by_label);

// ---------------------------------------------------------------------------
// Several sections of both kinds, in any order, among other text.

const std::string own_a = "begin 644 a.txt\n#86)CF\n``\nend\nsize 3\n";
const std::string classic_c = "begin 644 c.txt\n#>'EZ\n`\nend\n";
const std::string b64_b = "begin-base64 644 b.txt\nQUJD\neHl6\n====\n";
const std::string b64_d = "begin-base64 600 d.txt\nQQ==\n====\nsize 1\n";

struct MixCase {
    const char* label;
    std::string input;
    std::vector<std::string> items;
    Files created;
};

class Base64Mix : public testing::TestWithParam<MixCase> {};

TEST_P(Base64Mix, EachSectionLandsUnderItsOwnName) {
    const auto& c = GetParam();
    TempDir dir;
    fs::create_directory(dir / "out");
    const auto r = run_tool(dir, c.items, c.input);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    Files expected{{"out", "<dir>"}};
    expected.insert(c.created.begin(), c.created.end());
    EXPECT_EQ(dir.files(), expected);
}

const Files all_four{{"a.txt", "abc"}, {"b.txt", "ABCxyz"}, {"c.txt", "xyz"}, {"d.txt", "A"}};

Files in_out(const Files& files) {
    Files out;
    for (const auto& [name, bytes] : files)
        out["out/" + name] = bytes;
    return out;
}

INSTANTIATE_TEST_SUITE_P(
    Orders, Base64Mix,
    testing::Values(
        MixCase{"own_base64_classic_base64", own_a + b64_b + classic_c + b64_d, {}, all_four},
        MixCase{"base64_base64_own_classic", b64_b + b64_d + own_a + classic_c, {}, all_four},
        MixCase{"classic_base64_own_base64", classic_c + b64_b + own_a + b64_d, {}, all_four},
        MixCase{"with_text_around",
                "From: x\n\nfirst:\n" + b64_b + "-- \nsecond:\n" + classic_c + "begin-base64\n" +
                    own_a + "====\n" + b64_d + "bye\n",
                {},
                all_four},
        MixCase{"crlf_mail",
                "From: x\r\n\r\nbegin-base64 644 b.txt\r\nQUJD\r\neHl6\r\n====\r\nthanks\r\n"
                "begin 644 a.txt\r\n#86)CF\r\n``\r\nend\r\nsize 3\r\n",
                {},
                {{"a.txt", "abc"}, {"b.txt", "ABCxyz"}}},
        MixCase{
            "into_a_directory", own_a + b64_b + classic_c + b64_d, {"TO", "out"}, in_out(all_four)},
        MixCase{"into_a_directory_slash",
                b64_d + classic_c + b64_b + own_a,
                {"TO", "out/"},
                in_out(all_four)}),
    test::by_label);

// ---------------------------------------------------------------------------
// A FIFO as the destination (the other destinations are in the table of
// both kinds in decode_e2e_test.cpp).

TEST(Base64Destination, FifoTakesTheSection) {
    TempDir dir;
    dir.write("in.txt", abc_section);
    const auto r = run_shell(
        dir, "mkfifo f; cat f > got & $T in.txt TO f; status=$?; wait; rm f; exit $status");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(dir.files(), (Files{{"in.txt", abc_section}, {"got", "ABC"}}));
}

// ---------------------------------------------------------------------------
// One odd line deep inside a long run of 76-character lines: the ordinary
// lines around it take whatever fast path there is, the odd one must come
// out as the line rules say, with its true line number.

struct DeepCase {
    const char* label;
    std::string odd;   // data line 20000 (and more lines, if it holds more)
    std::string bytes; // what it decodes to
    std::string err;   // with "d.bin"
    int status;
    std::size_t kept_after = 10000; // lines after it that are decoded
    const char* eol = "\n";         // of every other line
};

class Base64DeepLine : public testing::TestWithParam<DeepCase> {};

// 57 'x', and its 76 characters "eHh4" * 19.
const std::string x_line = repeat("eHh4", 19);

TEST_P(Base64DeepLine, DecodesByTheLineRules) {
    const auto& c = GetParam();
    const std::string full = x_line + c.eol;
    const std::string decoded =
        std::string(19999 * 57, 'x') + c.bytes + std::string(c.kept_after * 57, 'x');
    const std::string input = "begin-base64 644 d.bin" + std::string(c.eol) + repeat(full, 19999) +
                              c.odd + repeat(full, 10000) + "====" + c.eol;
    TempDir dir;
    dir.write("in.txt", input);
    const auto r = run_tool(dir, {"in.txt"});
    EXPECT_EQ(r.out, "");
    // Every case that fails holds bad data.
    EXPECT_EQ(r.err, c.status == 20 ? c.err + test::not_whole(1, {"d.bin (bad data)"}) : c.err);
    EXPECT_EQ(r.status, c.status);
    EXPECT_TRUE(same_bytes(dir.read("d.bin"), decoded));
}

INSTANTIATE_TEST_SUITE_P(
    LongRuns, Base64DeepLine,
    testing::Values(
        DeepCase{"ordinary", x_line + "\n", std::string(57, 'x'), "", 0},
        DeepCase{"crlf", x_line + "\r\n", std::string(57, 'x'), "", 0},
        DeepCase{"trailing_blanks", x_line + " \t\n", std::string(57, 'x'), "", 0},
        DeepCase{"short", "eHh4\n", "xxx", "", 0}, DeepCase{"empty", "\n", "", "", 0},
        DeepCase{"other_bytes", repeat("QUJD", 19) + "\n", repeat("ABC", 19), "", 0},
        // A group straddles the two lines; the lines after count one more.
        DeepCase{"split_in_two", "eHh4eH\nh4\n", "xxxxxx", "", 0},
        DeepCase{"split_then_damage", "eHh4eH\nh*\n", "xxx", invalid("d.bin", 20001), 20, 0},
        DeepCase{"invalid_first", "*" + x_line.substr(1) + "\n", "", invalid("d.bin", 20000), 20,
                 0},
        DeepCase{"invalid_after_ten_groups", x_line.substr(0, 40) + "*" + x_line.substr(41) + "\n",
                 std::string(30, 'x'), invalid("d.bin", 20000), 20, 0},
        DeepCase{"cr_inside", x_line.substr(0, 40) + "\r" + x_line.substr(40) + "\n",
                 std::string(30, 'x'), invalid("d.bin", 20000), 20, 0},
        DeepCase{"padding_ends_the_line", "eHg=\n", "xx", padding("d.bin", 20001), 20, 0},
        DeepCase{"padding_inside", "eHg=" + x_line.substr(4) + "\n", "xx", padding("d.bin", 20000),
                 20, 0},
        DeepCase{"all_lines_crlf", x_line + "\r\n", std::string(57, 'x'), "", 0, 10000, "\r\n"},
        DeepCase{"all_lines_crlf_invalid", x_line.substr(0, 75) + "!\r\n", std::string(54, 'x'),
                 invalid("d.bin", 20000), 20, 0, "\r\n"}),
    test::by_label);

// ---------------------------------------------------------------------------
// Long lines: data lines of megabytes, and trailers of white space longer
// than any buffer.

struct LongCase {
    const char* label;
    std::string data; // between the begin line and the terminator
    std::string err;
    int status;
    std::string bytes;
};

class Base64LongLine : public testing::TestWithParam<LongCase> {};

TEST_P(Base64LongLine, ReadsTheLineWhole) {
    const auto& c = GetParam();
    TempDir dir;
    dir.write("in.txt", base64_section("l.bin", c.data));
    const auto r = run_shell(dir, guarded + " in.txt");
    EXPECT_EQ(r.out, "");
    // Every case that fails holds bad data.
    EXPECT_EQ(r.err, c.status == 20 ? c.err + test::not_whole(1, {"l.bin (bad data)"}) : c.err);
    EXPECT_EQ(r.status, c.status);
    EXPECT_TRUE(same_bytes(dir.read("l.bin"), c.bytes));
}

const std::string mb3 = test::random_bytes(3'000'000, 3);
const std::string mb3_text = base64_of(mb3);
const std::string blanks_1mib = std::string(1 << 20, ' ');
// 100 kB of 76-character lines before a long line.
const std::string lines_100k = wrap(base64_of(std::string(100'035, 'q')), 76);

INSTANTIATE_TEST_SUITE_P(
    Megabytes, Base64LongLine,
    testing::Values(
        LongCase{"three_megabytes", mb3_text + "\n", "", 0, mb3},
        LongCase{"three_megabytes_crlf_and_blanks", mb3_text + " \r\t\n", "", 0, mb3},
        LongCase{"three_megabytes_after_short_lines", lines_100k + mb3_text + "\n", "", 0,
                 std::string(100'035, 'q') + mb3},
        LongCase{"three_megabytes_then_short_lines",
                 mb3_text.substr(0, 2'000'000) + "\n" + wrap(mb3_text.substr(2'000'000), 60), "", 0,
                 mb3},
        // Not a multiple of four: the groups go on on the next line.
        LongCase{"straddling_long_lines",
                 mb3_text.substr(0, 1'000'001) + "\n" + mb3_text.substr(1'000'001, 1'500'002) +
                     "\n" + mb3_text.substr(2'500'003) + "\n",
                 "", 0, mb3},
        LongCase{"invalid_near_the_end", mb3_text.substr(0, 3'000'000) + "*" + "\n",
                 invalid("l.bin", 1), 20, mb3.substr(0, 2'250'000)},
        LongCase{"invalid_on_line_2", "QUJD\n" + mb3_text.substr(0, 2'000'000) + "*\n",
                 invalid("l.bin", 2), 20, "ABC" + mb3.substr(0, 1'500'000)},
        LongCase{"padding_then_data", "QQ==" + mb3_text + "\n", padding("l.bin", 1), 20, "A"},
        LongCase{"data_then_padding_then_data",
                 mb3_text.substr(0, 2'000'000) + "QQ==" + mb3_text.substr(0, 8) + "\n",
                 padding("l.bin", 1), 20, mb3.substr(0, 1'500'000) + "A"},
        LongCase{"blanks_after_the_data", "QUJD" + blanks_1mib + "\neHl6\n", "", 0, "ABCxyz"},
        LongCase{"blanks_with_a_cr_after_the_data",
                 "QUJD" + blanks_1mib + "\r" + blanks_1mib + "\n", "", 0, "ABC"},
        LongCase{"blanks_with_two_crs", "QUJD" + blanks_1mib + "\r" + blanks_1mib + "\r\n",
                 invalid("l.bin", 1), 20, "ABC"},
        LongCase{"blanks_then_data", "QUJD" + blanks_1mib + "eHl6\n", invalid("l.bin", 1), 20,
                 "ABC"},
        LongCase{"blanks_then_data_after_short_lines", lines_100k + "QUJD" + blanks_1mib + "eHl6\n",
                 invalid("l.bin", 1756), 20, std::string(100'035, 'q') + "ABC"},
        LongCase{"terminator_with_long_trailer", "QUJD\n====" + blanks_1mib + "\n", "", 0, "ABC"}),
    test::by_label);

// A long line whose blanks before the line feed hold two CRs, after lines
// that fill the output's buffer to a given point: however the line is read
// in parts, the bytes of its whole groups before the blanks are written out.
struct TwoCrsCase {
    const char* label;
    std::size_t before; // bytes on 76-column lines before the long line
    std::size_t length; // characters of data on the long line
    std::string blanks; // after them, before the line feed
};

class Base64TwoCrs : public testing::TestWithParam<TwoCrsCase> {};

TEST_P(Base64TwoCrs, KeepsTheBytesBeforeTheBlanks) {
    const auto& c = GetParam();
    TempDir dir;
    const std::string lines = wrap(base64_of(std::string(c.before, 'q')), 76);
    const std::string data = test::random_bytes(3 * (c.length / 4 + 1), c.length);
    dir.write("in.txt", base64_section("l.bin", lines + base64_of(data).substr(0, c.length) +
                                                    c.blanks + "\n"));
    const auto r = run_shell(dir, guarded + " in.txt");
    const int line = static_cast<int>(std::count(lines.begin(), lines.end(), '\n')) + 1;
    e2e::expect_outcome(r, "", invalid("l.bin", line) + test::not_whole(1, {"l.bin (bad data)"}),
                        20);
    EXPECT_TRUE(same_bytes(dir.read("l.bin"),
                           std::string(c.before, 'q') + data.substr(0, 3 * (c.length / 4))));
}

// 57-byte multiples, so that the lines before hold no padding.
constexpr std::size_t full_buffer_less_30k = 57 * 4070;
constexpr std::size_t full_buffer_less_1k = 57 * 4581;

INSTANTIATE_TEST_SUITE_P(Splits, Base64TwoCrs,
                         testing::Values(TwoCrsCase{"A_65532_then_five_crs", 0, 65532,
                                                    " \r\r\r\r\rx"},
                                         TwoCrsCase{"at_the_part_end", 0, 65535, "\r\r\r"},
                                         TwoCrsCase{"across_the_part_end", 0, 65536, " \r\r"},
                                         TwoCrsCase{"tabs_between_the_crs", 0, 65531, "\t\r \r\tx"},
                                         TwoCrsCase{"short_line", 0, 4000, " \r\rx"},
                                         TwoCrsCase{"after_30k_less_than_a_full_buffer",
                                                    full_buffer_less_30k, 65532, " \r\r\r\r\rx"},
                                         TwoCrsCase{"after_30k_less_than_a_full_buffer_long",
                                                    full_buffer_less_30k, 200001, " \r\r\r\r\r"},
                                         TwoCrsCase{"after_1k_less_than_a_full_buffer",
                                                    full_buffer_less_1k, 65532, " \r\r\r\r\rx"},
                                         TwoCrsCase{"after_1k_less_than_a_full_buffer_short",
                                                    full_buffer_less_1k, 1367, " \r\r"}),
                         test::by_label);

// ---------------------------------------------------------------------------
// Committed fixtures, written by `uuencode -m` (sharutils 4.15.2), coreutils
// `base64` and our own encoder; every data file's byte i is i % 256:
//   sizes.txt       uuencode -m of sizes 0 to 1000, sections s<size>.bin
//   sizes_crlf.txt  the same with CR LF line ends
//   wide.txt        base64 (76 columns) between "begin-base64 600 wide.bin"
//                   and "====", then "size 1000"
//   mail.txt        a mail: uuencode hello.txt, uuencode -m b.bin (mode
//                   600), tarnwick c.bin A

std::string fixture(const std::string& name) {
    std::ifstream in(std::string(TARNWICK_BASE64_FIXTURES) + "/" + name, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

Files sizes_files() {
    Files files;
    for (const std::size_t n : {0u, 1u, 2u, 3u, 44u, 45u, 46u, 57u, 58u, 1000u})
        files[std::string("s").append(std::to_string(n)).append(".bin")] = pattern(n);
    return files;
}

struct FixtureCase {
    const char* label;
    std::string file;
    Files created;
};

class Base64Fixture : public testing::TestWithParam<FixtureCase> {};

TEST_P(Base64Fixture, Decodes) {
    const auto& c = GetParam();
    const std::string text = fixture(c.file);
    ASSERT_FALSE(text.empty()) << c.file;
    TempDir dir;
    dir.write(c.file, text);
    const auto r = run_tool(dir, {c.file});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    Files expected{{c.file, text}};
    expected.insert(c.created.begin(), c.created.end());
    EXPECT_EQ(dir.files(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Committed, Base64Fixture,
    testing::Values(FixtureCase{"uuencode_m_sizes", "sizes.txt", sizes_files()},
                    FixtureCase{"uuencode_m_sizes_crlf", "sizes_crlf.txt", sizes_files()},
                    FixtureCase{"coreutils_base64", "wide.txt", {{"wide.bin", pattern(1000)}}},
                    FixtureCase{"mail_of_three_kinds",
                                "mail.txt",
                                {{"hello.txt", "Hello, world!\n"},
                                 {"b.bin", pattern(100)},
                                 {"c.bin", pattern(45)}}}),
    test::by_label);

using P = fs::perms;
constexpr P rw_r_r = P::owner_read | P::owner_write | P::group_read | P::others_read;

TEST(Base64Fixture, MailKeepsTheModes) {
    TempDir dir;
    dir.write("mail.txt", fixture("mail.txt"));
    const auto r = run_shell(dir, "umask 022; exec $T mail.txt");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(fs::status(dir / "b.bin").permissions(), P::owner_read | P::owner_write);
    EXPECT_EQ(fs::status(dir / "hello.txt").permissions(), rw_r_r);
}

// ---------------------------------------------------------------------------
// Text written by the installed classic tools: `uuencode -m`, `uuencode`
// and `uudecode` (sharutils), `base64` (coreutils).

bool have_tools() {
    TempDir dir;
    return run_shell(dir, "command -v uuencode && command -v uudecode && command -v base64")
               .status == 0;
}

// How the text of `uuencode -m` is changed on its way.
struct Transit {
    const char* label;
    std::string sed; // a sed script, or empty
};

class Sharutils : public testing::TestWithParam<std::tuple<std::size_t, Transit>> {};

TEST_P(Sharutils, UuencodeMDecodesToTheInputAndToWhatUudecodeGives) {
    if (!have_tools()) GTEST_SKIP() << "uuencode, uudecode or base64 is not installed";
    const auto& [size, transit] = GetParam();
    const std::string data = test::random_bytes(size, size);
    TempDir dir;
    dir.write("in.bin", data);
    const std::string change = transit.sed.empty() ? "cat" : "sed -e '" + transit.sed + "'";
    const auto enc = run_shell(dir, "uuencode -m in.bin out.bin > plain.txt && uudecode -o ref.bin "
                                    "plain.txt && " +
                                        change + " < plain.txt > enc.txt");
    ASSERT_EQ(enc.status, 0) << enc.err;
    const auto r = run_tool(dir, {"enc.txt"});
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    auto files = dir.files();
    EXPECT_EQ(files.erase("enc.txt"), 1u);
    EXPECT_EQ(files.erase("plain.txt"), 1u);
    EXPECT_EQ(files.erase("in.bin"), 1u);
    const std::string ref = files["ref.bin"];
    files.erase("ref.bin");
    ASSERT_EQ(files.size(), 1u);
    ASSERT_EQ(files.begin()->first, "out.bin");
    EXPECT_TRUE(same_bytes(files.begin()->second, data));
    EXPECT_TRUE(same_bytes(files.begin()->second, ref));
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, Sharutils,
    testing::Combine(testing::Values(0, 1, 2, 3, 44, 45, 46, 57, 58, 1000, 3'000'000),
                     testing::Values(Transit{"as_written", ""}, Transit{"crlf", "s/$/\\r/"},
                                     Transit{"blanks_added", "s/$/ \\t /"},
                                     Transit{"crlf_and_blanks", "s/$/\\t\\r  /"},
                                     Transit{"blanks_added_and_stripped",
                                             "s/$/ \\t /; s/[ \\t]*$//"})),
    [](const auto& p) {
        return "size_" + std::to_string(std::get<0>(p.param)) + "_" + std::get<1>(p.param).label;
    });

struct CoreutilsCase {
    const char* label;
    std::size_t size;
    std::string wrap; // options of base64
};

// Whatever the wrap, the data end with a line feed before the terminator:
// `base64 -w 0` writes none of its own.

class Coreutils : public testing::TestWithParam<CoreutilsCase> {};

TEST_P(Coreutils, Base64BetweenBeginAndTerminatorDecodes) {
    if (!have_tools()) GTEST_SKIP() << "uuencode, uudecode or base64 is not installed";
    const auto& c = GetParam();
    const std::string data = test::random_bytes(c.size, c.size);
    TempDir dir;
    dir.write("in.bin", data);
    const auto enc = run_shell(dir, "{ echo 'begin-base64 644 out.bin'; base64 " + c.wrap +
                                        " in.bin | sed -e '$a\\'; echo '===='; } > enc.txt");
    ASSERT_EQ(enc.status, 0) << enc.err;
    const auto r = run_shell(dir, guarded + " enc.txt");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(same_bytes(dir.read("out.bin"), data));
}

INSTANTIATE_TEST_SUITE_P(
    Wraps, Coreutils,
    testing::Values(CoreutilsCase{"size_0", 0, ""}, CoreutilsCase{"size_57", 57, ""},
                    CoreutilsCase{"size_58", 58, ""}, CoreutilsCase{"size_1000", 1000, ""},
                    CoreutilsCase{"size_3MB", 3'000'000, ""},
                    CoreutilsCase{"size_1000_one_line", 1000, "-w 0"},
                    CoreutilsCase{"size_3MB_one_line", 3'000'000, "-w 0"},
                    CoreutilsCase{"size_1000_width_1", 1000, "-w 1"},
                    CoreutilsCase{"size_100000_width_77", 100000, "-w 77"},
                    CoreutilsCase{"size_100000_width_4097", 100000, "-w 4097"}),
    test::by_label);

// Sections of every kind written by the tools into one file, in the order
// of the letters: u = uuencode, m = uuencode -m, t = tarnwick, b = base64.
class ToolMix : public testing::TestWithParam<std::string> {};

TEST_P(ToolMix, EveryFileComesBack) {
    if (!have_tools()) GTEST_SKIP() << "uuencode, uudecode or base64 is not installed";
    const std::string& order = GetParam();
    TempDir dir;
    std::string script = "set -e; echo 'Subject: files' > all.txt; ";
    Files expected;
    for (std::size_t i = 0; i < order.size(); ++i) {
        const std::string name = std::string(1, order[i]) + std::to_string(i) + ".bin";
        const std::string data = test::random_bytes(1000 * i + 123, i);
        dir.write(name, data);
        expected[name] = data;
        switch (order[i]) {
        case 'u':
            script += "uuencode " + name + " " + name + " >> all.txt; ";
            break;
        case 'm':
            script += "uuencode -m " + name + " " + name + " >> all.txt; ";
            break;
        case 't':
            script += "$T " + name + " A >> all.txt; ";
            break;
        case 'b':
            script += "{ echo 'begin-base64 644 " + name + "'; base64 " + name +
                      "; echo '===='; } >> all.txt; ";
            break;
        }
        script += "echo 'text between' >> all.txt; ";
    }
    script += "mkdir out; exec $T all.txt TO out";
    const auto r = run_shell(dir, script);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    for (const auto& [name, data] : expected)
        EXPECT_TRUE(same_bytes(dir.read("out/" + name), data)) << name;
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "out"), fs::directory_iterator()),
              static_cast<std::ptrdiff_t>(expected.size()));
}

INSTANTIATE_TEST_SUITE_P(Orders, ToolMix,
                         testing::Values("umt", "mtu", "tmu", "mmm", "bmtu", "ubmb", "mbtmu"),
                         [](const auto& p) { return p.param; });

} // namespace
