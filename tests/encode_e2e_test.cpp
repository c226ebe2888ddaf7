// Encoding through the real binary: exact bytes of every worked example.
#include "e2e_support.hpp"
#include "test_support.hpp"

#include <gtest/gtest.h>

namespace {

using e2e::Files;
using e2e::run_shell;
using e2e::run_tool;
using e2e::TempDir;
using test::PrintTo;
using test::random_bytes;
using test::repeat;

struct EncodeCase {
    const char* label;
    std::string input;
    std::string data_lines; // everything between the begin line and "end"
};

// The groups of n times "xxx".
std::string x_groups(std::size_t n) {
    return repeat(">'AX", n);
}

class EncodeExample : public testing::TestWithParam<EncodeCase> {};

TEST_P(EncodeExample, WritesTheSectionByteForByte) {
    const auto& c = GetParam();
    TempDir dir;
    dir.write("in.bin", c.input);
    const auto r = run_tool(dir, {"in.bin", "A"});
    EXPECT_EQ(r.out, "\nbegin 644 in.bin\n" + c.data_lines + "end\nsize " +
                         std::to_string(c.input.size()) + "\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Examples, EncodeExample,
    testing::Values(EncodeCase{"abc", "abc", "#86)CF\n``\n"}, EncodeCase{"empty", "", "``\n"},
                    EncodeCase{"three_ff", "\xff\xff\xff", "#____]\n``\n"},
                    // One zero byte: the filler of a first short line is zero too.
                    EncodeCase{"one_zero", std::string(1, '\0'), "!`````\n``\n"},
                    EncodeCase{"two_bytes", "ab", "\"86(`#\n``\n"},
                    EncodeCase{"zeros_45", std::string(45, '\0'), "M" + repeat('`', 61) + "\n``\n"},
                    // The second line's group carries z and, as filler, b and c of the line before.
                    EncodeCase{"abc_x42_z", "abc" + repeat('x', 42) + "z",
                               "M86)C" + x_groups(14) +
                                   "6\n"
                                   "!>F)C_\n``\n"},
                    EncodeCase{"x_90", repeat('x', 90),
                               "M" + x_groups(15) + "8\nM" + x_groups(15) + "8\n``\n"}),
    test::by_label);

TEST(Encode, NamesTheSectionByTheLastComponentOfTheSource) {
    TempDir dir;
    std::filesystem::create_directories(dir / "sub/dir");
    dir.write("sub/dir/abc.txt", "abc");
    const auto r = run_tool(dir, {"sub/dir/abc.txt", "A"});
    EXPECT_EQ(r.out, "\nbegin 644 abc.txt\n#86)CF\n``\nend\nsize 3\n");
    EXPECT_EQ(r.status, 0);
}

TEST(Encode, WritesANewFileNamedByTo) {
    TempDir dir;
    dir.write("abc.txt", "abc");
    const auto r = run_tool(dir, {"abc.txt", "A", "TO", "abc.uu"});
    e2e::expect_outcome(r, "", "", 0);
    EXPECT_EQ(dir.files(), (Files{{"abc.txt", "abc"},
                                  {"abc.uu", "\nbegin 644 abc.txt\n#86)CF\n``\nend\nsize 3\n"}}));
}

// A run that cannot read its source or write its output says so, in its
// exact message and status, and leaves the files as the rows say.
struct FailureCase {
    const char* label;
    Files given; // written before the run
    std::string script;
    std::string out;
    std::string err;
    int status;
    Files left; // everything there afterwards
};

class EncodeFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(EncodeFailure, IsReportedWithItsMessageAndStatus) {
    const auto& c = GetParam();
    TempDir dir;
    for (const auto& [name, bytes] : c.given)
        dir.write(name, bytes);
    const auto r = run_shell(dir, c.script);
    e2e::expect_outcome(r, c.out, c.err, c.status);
    EXPECT_EQ(dir.files(), c.left);
}

const Files abc_txt{{"abc.txt", "abc"}};
const Files big{{"big", std::string(100000, 'x')}};
// What a file-size limit of 1 KiB lets through of big's section.
const std::string big_section_start =
    ("\nbegin 644 big\n" + repeat("M" + x_groups(15) + "8\n", 20)).substr(0, 1024);

INSTANTIATE_TEST_SUITE_P(
    Outputs, EncodeFailure,
    testing::Values(FailureCase{"full_standard_output", abc_txt, "$T abc.txt A >/dev/full", "",
                                "ERROR: error writing to stdout\n"
                                "tarnwick: stdout: No space left on device\n",
                                20, abc_txt},
                    FailureCase{"closed_standard_output", abc_txt, "$T abc.txt A >&-", "",
                                "ERROR: error writing to stdout\n"
                                "tarnwick: stdout: Bad file descriptor\n",
                                20, abc_txt},
                    // Standard output appending to the source: refused, the source kept as it was.
                    FailureCase{"standard_output_appending_to_the_input", abc_txt,
                                "$T abc.txt A >>abc.txt", "",
                                "ERROR: can't open output file stdout\n", 20, abc_txt},
                    FailureCase{"destination_file_past_the_size_limit", big,
                                "trap '' XFSZ; ulimit -f 1; exec $T big A TO big.uu", "",
                                "ERROR: error writing to big.uu\n"
                                "tarnwick: big.uu: File too large\n",
                                20, e2e::with_files(big, {{"big.uu", big_section_start}})}),
    test::by_label);

INSTANTIATE_TEST_SUITE_P(Sources, EncodeFailure,
                         testing::Values(FailureCase{"read_error",
                                                     {},
                                                     "exec $T /proc/self/mem A",
                                                     "\nbegin 600 mem\n",
                                                     "ERROR: error reading /proc/self/mem\n",
                                                     20,
                                                     {}}),
                         test::by_label);

// ---------------------------------------------------------------------------
// A named file, a pipe and a redirected file give the same bytes, whatever
// the sizes of the reads that deliver them.

// The encoder reads its input in blocks of this many bytes.
constexpr std::size_t block = 2048 * 45;

// The text after the begin line.
std::string after_begin_line(const std::string& section) {
    const auto at = section.find('\n', 1);
    return at == std::string::npos ? std::string() : section.substr(at + 1);
}

struct SizeCase {
    const char* label;
    std::size_t size;
};

class FileEncode : public testing::TestWithParam<SizeCase> {};

// Random bytes, so the filler of a short last line shows where it came from;
// sizes around line and block boundaries.
TEST_P(FileEncode, SameBytesAsThroughAPipe) {
    const auto& c = GetParam();
    TempDir dir;
    dir.write("f.bin", random_bytes(c.size, c.size));
    const auto piped = run_shell(dir, "cat f.bin | $T /dev/stdin A");
    ASSERT_EQ(piped.status, 0);
    ASSERT_EQ(piped.out.substr(0, 17), "\nbegin 644 stdin\n");
    EXPECT_TRUE(piped.out.ends_with("end\nsize " + std::to_string(c.size) + "\n"));

    const auto named = run_tool(dir, {"f.bin", "A"});
    EXPECT_EQ(named.status, 0);
    EXPECT_EQ(named.err, "");
    EXPECT_EQ(named.out, "\nbegin 644 f.bin\n" + after_begin_line(piped.out));

    // The same regular file opened as /dev/stdin.
    const auto redirected = run_shell(dir, "$T /dev/stdin A < f.bin");
    EXPECT_EQ(redirected.status, 0);
    EXPECT_EQ(redirected.out, piped.out);

    const auto to_file = run_tool(dir, {"f.bin", "A", "TO", "f.uu"});
    EXPECT_EQ(to_file.status, 0);
    EXPECT_EQ(dir.read("f.uu"), named.out);
}

INSTANTIATE_TEST_SUITE_P(Sizes, FileEncode,
                         testing::Values(SizeCase{"one_byte", 1}, SizeCase{"short_line", 44},
                                         SizeCase{"one_line", 45}, SizeCase{"line_and_one", 46},
                                         SizeCase{"block_less_one", block - 1},
                                         SizeCase{"block", block},
                                         SizeCase{"block_and_one", block + 1},
                                         SizeCase{"block_and_short_line", block + 44},
                                         SizeCase{"block_and_line", block + 45},
                                         SizeCase{"block_and_line_and_one", block + 46},
                                         SizeCase{"two_blocks", 2 * block},
                                         SizeCase{"three_blocks_less_one", 3 * block - 1},
                                         SizeCase{"three_blocks_and_short_line", 3 * block + 30},
                                         SizeCase{"mebibyte_and_seven", (1u << 20) + 7}),
                         test::by_label);

// A /proc file reports size 0 but has content: all of it is encoded.
TEST(FileEncode, ProcFileOfSizeZeroIsRead) {
    TempDir dir;
    const auto piped = run_shell(dir, "cat /proc/version | $T /dev/stdin A");
    ASSERT_EQ(piped.status, 0);
    ASSERT_NE(piped.out.find("size "), std::string::npos);
    EXPECT_EQ(piped.out.find("size 0\n"), std::string::npos);
    const auto named = run_tool(dir, {"/proc/version", "A"});
    EXPECT_EQ(named.status, 0);
    EXPECT_EQ(named.out, "\nbegin 444 version\n" + after_begin_line(piped.out));
}

// Encodes f.bin to a FIFO that is not read until `meanwhile` has run, so
// that the encoder is stopped in the middle of the file, blocked on its
// output; then reads out everything into got.txt. The status is the
// encoder's.
std::string while_blocked(const std::string& meanwhile) {
    return "mkfifo out.fifo; $T f.bin A > out.fifo & pid=$!; exec 3< out.fifo; sleep 0.5; " +
           meanwhile + "; cat <&3 > got.txt; wait $pid";
}

constexpr std::size_t big_size = 8 << 20;

TEST(FileEncode, BreakStopsABlockedWrite) {
    TempDir dir;
    dir.write("f.bin", random_bytes(big_size, 1));
    const std::string whole = run_tool(dir, {"f.bin", "A"}).out;
    const auto r = run_shell(dir, while_blocked("kill -INT $pid"));
    EXPECT_EQ(r.err, "***Break\n");
    EXPECT_EQ(r.status, 20);
    const std::string got = dir.read("got.txt");
    const std::string header = "\nbegin 644 f.bin\n";
    ASSERT_GT(got.size(), header.size());
    // The blocked write stops at once: the start of the encoding, not all of it.
    EXPECT_LT(got.size(), whole.size() / 2);
    EXPECT_EQ(got, whole.substr(0, got.size()));
}

// Bytes added while the file is being encoded are encoded too, as read()
// would find them.
TEST(FileEncode, GrowingFileIsReadToItsNewEnd) {
    TempDir dir;
    dir.write("f.bin", random_bytes(big_size, 2));
    const auto r = run_shell(dir, while_blocked("head -c 1000 /dev/urandom >> f.bin"));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    const auto piped = run_shell(dir, "cat f.bin | $T /dev/stdin A");
    EXPECT_TRUE(piped.out.ends_with("size " + std::to_string(big_size + 1000) + "\n"));
    EXPECT_EQ(dir.read("got.txt"), "\nbegin 644 f.bin\n" + after_begin_line(piped.out));
}

// A file cut short while it is encoded ends the section where the file
// ended for the encoder: the section holds exactly the bytes read, and says so.
TEST(FileEncode, ShrinkingFileEndsTheSectionWhereItWasCut) {
    TempDir dir;
    const std::string bytes = random_bytes(big_size, 3);
    dir.write("f.bin", bytes);
    const auto r = run_shell(dir, while_blocked("truncate -s 0 f.bin"));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    const std::string got = dir.read("got.txt");
    const auto at = got.rfind("size ");
    ASSERT_NE(at, std::string::npos) << got.substr(0, 200);
    const std::size_t size = std::stoul(got.substr(at + 5));
    EXPECT_GT(size, 0u);
    EXPECT_LT(size, big_size);
    std::filesystem::create_directory(dir / "prefix");
    dir.write("prefix/f.bin", bytes.substr(0, size));
    EXPECT_EQ(got, run_tool(dir, {"prefix/f.bin", "A"}).out);
}

} // namespace
