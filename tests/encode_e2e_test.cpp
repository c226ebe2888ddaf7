// Encoding through the real binary: exact bytes of every worked example.
#include "e2e_support.hpp"

#include <gtest/gtest.h>

namespace {

using e2e::run_shell;
using e2e::run_tool;
using e2e::TempDir;

struct EncodeCase {
    const char* label;
    std::string input;
    std::string data_lines; // everything between the begin line and "end"
};

std::string repeat(char c, std::size_t n) {
    return std::string(n, c);
}

// The groups of n times "xxx".
std::string x_groups(int n) {
    std::string groups;
    for (int i = 0; i < n; ++i)
        groups += ">'AX";
    return groups;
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
    [](const auto& p) { return std::string(p.param.label); });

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
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(dir.files(), (std::map<std::string, std::string>{
                               {"abc.txt", "abc"},
                               {"abc.uu", "\nbegin 644 abc.txt\n#86)CF\n``\nend\nsize 3\n"}}));
}

TEST(Encode, ReportsAFullStandardOutput) {
    TempDir dir;
    dir.write("abc.txt", "abc");
    const auto r = run_shell(dir, "$T abc.txt A >/dev/full");
    EXPECT_EQ(r.err, "ERROR: error writing to stdout\n");
    EXPECT_EQ(r.status, 20);
}

TEST(Encode, ReportsAWriteErrorOnTheDestinationFile) {
    TempDir dir;
    dir.write("big", std::string(100000, 'x'));
    const auto r = run_shell(dir, "trap '' XFSZ; ulimit -f 1; exec $T big A TO big.uu");
    EXPECT_EQ(r.err, "ERROR: error writing to big.uu\n");
    EXPECT_EQ(r.status, 20);
}

TEST(Encode, ReportsAReadError) {
    TempDir dir;
    const auto r = run_tool(dir, {"/proc/self/mem", "A"});
    EXPECT_EQ(r.out, "\nbegin 644 mem\n");
    EXPECT_EQ(r.err, "ERROR: error reading /proc/self/mem\n");
    EXPECT_EQ(r.status, 20);
}

TEST(Encode, ReportsAClosedStandardOutput) {
    TempDir dir;
    dir.write("abc.txt", "abc");
    const auto r = run_shell(dir, "$T abc.txt A >&-");
    EXPECT_EQ(r.err, "ERROR: error writing to stdout\n");
    EXPECT_EQ(r.status, 20);
}

} // namespace
