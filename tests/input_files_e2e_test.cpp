// Several FILEs read one after the other as one text: a section that runs
// across them, names repeated across them, every file vetted before
// anything is written, and each message naming the file it is about.
#include "e2e_support.hpp"
#include "test_support.hpp"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

using e2e::expect_outcome;
using e2e::Files;
using e2e::run_shell;
using e2e::run_tool;
using e2e::TempDir;
namespace fs = std::filesystem;

const std::string report = test::random_bytes(1000, 27);

// The text of `report` encoded under `name`, cut into three parts at line
// boundaries: the begin line and the first data lines, more data lines,
// the last data lines with the end and size lines.
std::vector<std::string> three_parts(const std::string& name) {
    TempDir dir;
    dir.write(name, report);
    const auto encoded = run_tool(dir, {name, "A"});
    EXPECT_EQ(encoded.status, 0);
    std::vector<std::size_t> starts{0};
    for (std::size_t at = encoded.out.find('\n'); at != std::string::npos;
         at = encoded.out.find('\n', at + 1))
        starts.push_back(at + 1);
    const std::size_t lines = starts.size() - 1;
    const std::size_t a = starts[lines / 3];
    const std::size_t b = starts[2 * lines / 3];
    return {encoded.out.substr(0, a), encoded.out.substr(a, b - a), encoded.out.substr(b)};
}

// Writes the parts as p1.txt, p2.txt, p3.txt.
Files write_parts(const TempDir& dir, const std::vector<std::string>& parts) {
    Files files;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        std::string name = "p";
        name += std::to_string(i + 1);
        name += ".txt";
        dir.write(name, parts[i]);
        files[name] = parts[i];
    }
    return files;
}

TEST(InputFiles, ThreeFilesAreOneText) {
    TempDir dir;
    const Files parts = write_parts(dir, three_parts("report.bin"));
    const auto r = run_tool(dir, {"p1.txt", "p2.txt", "FILE=p3.txt"});
    expect_outcome(r, "", "", 0);
    EXPECT_EQ(dir.files(), e2e::with_files(parts, {{"report.bin", report}}));
}

TEST(InputFiles, AShellGlobGivesThemInOrder) {
    TempDir dir;
    const Files parts = write_parts(dir, three_parts("report.bin"));
    const auto r = run_shell(dir, "exec $T *.txt LIST");
    expect_outcome(r,
                   "ok          uu        0644        1000  report.bin\n"
                   "1 section, 1000 bytes, 0 not ok\n",
                   "", 0);
    EXPECT_EQ(dir.files(), parts);
}

// A part alone is a section cut short, as before.
TEST(InputFiles, OnePartAloneIsCut) {
    TempDir dir;
    const Files parts = write_parts(dir, three_parts("report.bin"));
    const auto r = run_tool(dir, {"p1.txt", "p2.txt"});
    expect_outcome(r, "", test::ended + test::not_whole(1, {"report.bin (cut)"}), 20);
}

// A file that ends without a line feed: its last line ends there, and the
// next file's first line is a line of its own.
TEST(InputFiles, ALastLineWithoutLineFeedEndsWithItsFile) {
    TempDir dir;
    auto parts = three_parts("report.bin");
    parts[2].pop_back(); // the size line's line feed
    const std::string next = "begin 644 abc\n#86)CF\n``\nend\nsize 3";
    parts.push_back(next);
    const Files files = write_parts(dir, parts);
    const auto r = run_tool(dir, {"p1.txt", "p2.txt", "p3.txt", "p4.txt"});
    expect_outcome(r, "", "", 0);
    EXPECT_EQ(dir.files(), e2e::with_files(files, {{"report.bin", report}, {"abc", "abc"}}));
}

TEST(InputFiles, ANameRepeatedInALaterFileGetsASuffix) {
    TempDir dir;
    const std::string abc = "begin 644 same.bin\n#86)CF\n``\nend\nsize 3\n";
    const std::string xyz = "begin 644 same.bin\n#>'EZK\n``\nend\nsize 3\n";
    dir.write("a.txt", abc);
    dir.write("b.txt", xyz + abc);
    fs::create_directory(dir / "out");
    const auto r = run_tool(dir, {"a.txt", "b.txt", "TO", "out/"});
    expect_outcome(r, "", "", 0);
    EXPECT_EQ(dir.files(), (Files{{"a.txt", abc},
                                  {"b.txt", xyz + abc},
                                  {"out", "<dir>"},
                                  {"out/same.bin", "abc"},
                                  {"out/same.bin.1", "xyz"},
                                  {"out/same.bin.2", "abc"}}));
}

// Every file is opened before anything is read: a missing one is said, with
// its reason, and nothing is written.
TEST(InputFiles, AMissingFileIsSaidBeforeAnythingIsWritten) {
    TempDir dir;
    const Files parts = write_parts(dir, three_parts("report.bin"));
    const auto r = run_tool(dir, {"p1.txt", "p9.txt", "p3.txt", "p8.txt"});
    expect_outcome(r, "Unable to open source file!\n",
                   "tarnwick: p9.txt: No such file or directory\n"
                   "tarnwick: p8.txt: No such file or directory\n",
                   10);
    EXPECT_EQ(dir.files(), parts);
}

// A read error in the second file names it; what the section decoded before
// it stays.
TEST(InputFiles, AReadErrorNamesTheFileBeingRead) {
    TempDir dir;
    const auto parts = three_parts("report.bin");
    dir.write("p1.txt", parts[0]);
    fs::create_symlink("/proc/self/mem", dir / "p2.txt");
    const auto r = run_tool(dir, {"p1.txt", "p2.txt"});
    expect_outcome(
        r, "", "ERROR: error reading p2.txt\n" + test::not_whole(1, {"report.bin (stopped)"}), 20);
    const std::string kept = dir.read("report.bin");
    EXPECT_TRUE(report.starts_with(kept));
}

TEST(InputFiles, StandardInputTakesItsPlace) {
    TempDir dir;
    const auto parts = three_parts("report.bin");
    dir.write("p1.txt", parts[0]);
    dir.write("p3.txt", parts[2]);
    const auto r = run_tool(dir, {"p1.txt", "-", "p3.txt"}, parts[1]);
    expect_outcome(r, "", "", 0);
    EXPECT_EQ(dir.read("report.bin"), report);
}

// No section may be written into any of the inputs: standard output that
// is the second input is refused before anything is read.
TEST(InputFiles, NoOutputIsAnyOfTheInputs) {
    TempDir dir;
    const std::string abc = "begin 644 abc\n#86)CF\n``\nend\nsize 3\n";
    dir.write("a.txt", abc);
    dir.write("b.txt", abc);
    const auto r = run_shell(dir, "exec $T a.txt b.txt TO /dev/stdout >> b.txt");
    expect_outcome(r, "", test::cant_open("/dev/stdout"), 20);
    EXPECT_EQ(dir.files(), (Files{{"a.txt", abc}, {"b.txt", abc}}));
}

} // namespace
