// Where decoded bytes may go: never through a link or into something that
// is not a new regular file when the name comes from a begin line; a typed
// file only when it is created anew, and standard output when typed as
// such, one section each; a FIFO or a device typed as TO, every section.
#include "e2e_support.hpp"
#include "test_support.hpp"

#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using e2e::Files;
using e2e::run_shell;
using e2e::run_tool;
using e2e::Session;
using e2e::TempDir;
using test::cant_open;
using test::PrintTo;
namespace fs = std::filesystem;

std::string section(const std::string& name, const std::string& data_line) {
    return "begin 644 " + name + "\n" + data_line + "``\nend\nsize 3\n";
}
const std::string abc_line = "#86)CF\n";
const std::string xyz_line = "#>'EZK\n";
const std::string abc_section = section("t.bin", abc_line);
const std::string two_sections = section("a.bin", abc_line) + section("b.bin", xyz_line);
const std::string abc_encoded = "\nbegin 644 abc.txt\n#86)CF\n``\nend\nsize 3\n";

// Binds a UNIX socket at the path and closes it; the socket file stays.
void make_socket(const fs::path& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string p = path.string();
    ASSERT_LT(p.size(), sizeof addr.sun_path) << p;
    p.copy(addr.sun_path, p.size());
    ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    close(fd);
}

bool is_root() {
    return geteuid() == 0;
}

// ---------------------------------------------------------------------------
// Something already under a section's name in the destination directory out/.

struct EntryCase {
    const char* label;
    void (*setup)(const TempDir&);
    Files files; // everything left afterwards
    std::string err;
    int status;
    bool needs_root = false;
};

class EntryAtTheName : public testing::TestWithParam<EntryCase> {};

TEST_P(EntryAtTheName, IsReplacedOnlyWhenARegularFile) {
    const auto& c = GetParam();
    if (c.needs_root && !is_root()) GTEST_SKIP() << "mknod needs root";
    TempDir dir;
    fs::create_directory(dir / "out");
    c.setup(dir);
    const auto r = run_tool(dir, {"TO", "out"}, abc_section);
    e2e::expect_outcome(r, "", c.err, c.status);
    EXPECT_EQ(dir.files(), c.files);
}

INSTANTIATE_TEST_SUITE_P(
    Entries, EntryAtTheName,
    testing::Values(
        EntryCase{"directory",
                  [](const TempDir& d) { fs::create_directory(d / "out/t.bin"); },
                  {{"out", "<dir>"}, {"out/t.bin", "<dir>"}},
                  cant_open("out/t.bin") + test::not_whole(1, {"out/t.bin (not written)"}),
                  20},
        EntryCase{"directory_with_a_file",
                  [](const TempDir& d) {
                      fs::create_directory(d / "out/t.bin");
                      d.write("out/t.bin/keep", "keep");
                  },
                  {{"out", "<dir>"}, {"out/t.bin", "<dir>"}, {"out/t.bin/keep", "keep"}},
                  cant_open("out/t.bin") + test::not_whole(1, {"out/t.bin (not written)"}),
                  20},
        // The numbers of /dev/null, so that reading the files back is harmless.
        EntryCase{"character_device",
                  [](const TempDir& d) {
                      ASSERT_EQ(mknod((d / "out/t.bin").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
                  },
                  {{"out", "<dir>"}, {"out/t.bin", ""}},
                  cant_open("out/t.bin") + test::not_whole(1, {"out/t.bin (not written)"}),
                  20,
                  true},
        EntryCase{"unix_socket",
                  [](const TempDir& d) { make_socket(d / "out/t.bin"); },
                  {{"out", "<dir>"}, {"out/t.bin", ""}},
                  cant_open("out/t.bin") + test::not_whole(1, {"out/t.bin (not written)"}),
                  20},
        // A second name of a file outside the destination: the name gets a
        // new file, the other file keeps its bytes.
        EntryCase{"hard_link_to_a_file_outside",
                  [](const TempDir& d) {
                      d.write("keep.txt", "keep");
                      fs::create_hard_link(d / "keep.txt", d / "out/t.bin");
                  },
                  {{"out", "<dir>"}, {"out/t.bin", "abc"}, {"keep.txt", "keep"}},
                  "",
                  0},
        EntryCase{"read_only_file",
                  [](const TempDir& d) {
                      d.write("out/t.bin", "old content");
                      fs::permissions(d / "out/t.bin", fs::perms(0444));
                  },
                  {{"out", "<dir>"}, {"out/t.bin", "abc"}},
                  "",
                  0}),
    test::by_label);

// ---------------------------------------------------------------------------
// A file typed as TO is created at the first section, never through a link
// that appeared after the run started. The input stalls before the begin
// line, the link is planted, then the section arrives.

struct PlantedCase {
    const char* label;
    void (*plant)(const TempDir&);
    Files files; // everything left afterwards
    std::string err;
    int status;
};

class PlantedAtTo : public testing::TestWithParam<PlantedCase> {};

TEST_P(PlantedAtTo, IsNeverFollowed) {
    SKIP_WHEN_EMULATED();
    const auto& c = GetParam();
    TempDir dir;
    dir.write("target.txt", "keep");
    fs::create_directory(dir / "sub");
    Session run(dir, "exec $T TO new.bin");
    run.feed("Some text before the section.\n");
    c.plant(dir);
    run.feed(abc_section);
    const auto r = run.finish();
    e2e::expect_outcome(r, "", c.err, c.status);
    EXPECT_EQ(dir.files(), e2e::with_files({{"target.txt", "keep"}, {"sub", "<dir>"}}, c.files));
}

INSTANTIATE_TEST_SUITE_P(
    Links, PlantedAtTo,
    testing::Values(
        PlantedCase{"nothing", [](const TempDir&) {}, {{"new.bin", "abc"}}, "", 0},
        PlantedCase{"link_to_a_file",
                    [](const TempDir& d) { fs::create_symlink("target.txt", d / "new.bin"); },
                    {{"new.bin", "-> target.txt"}},
                    cant_open("new.bin") + "tarnwick: new.bin: File exists\n" +
                        test::not_whole(1, {"new.bin (not written)"}),
                    20},
        PlantedCase{"dangling_link",
                    [](const TempDir& d) { fs::create_symlink("created.txt", d / "new.bin"); },
                    {{"new.bin", "-> created.txt"}},
                    cant_open("new.bin") + "tarnwick: new.bin: File exists\n" +
                        test::not_whole(1, {"new.bin (not written)"}),
                    20},
        PlantedCase{"link_to_a_directory",
                    [](const TempDir& d) { fs::create_directory_symlink("sub", d / "new.bin"); },
                    {{"new.bin", "-> sub"}},
                    cant_open("new.bin") + "tarnwick: new.bin: File exists\n" +
                        test::not_whole(1, {"new.bin (not written)"}),
                    20},
        PlantedCase{"regular_file",
                    [](const TempDir& d) { d.write("new.bin", "planted"); },
                    {{"new.bin", "planted"}},
                    cant_open("new.bin") + "tarnwick: new.bin: File exists\n" +
                        test::not_whole(1, {"new.bin (not written)"}),
                    20}),
    test::by_label);

// ---------------------------------------------------------------------------
// The destination directory is opened once, at the first section. Between
// two sections it is renamed and a link to another directory takes its
// place: the second section still goes into the directory itself.

struct MovedDirCase {
    const char* label;
    std::string to;
    std::string prefix; // of each name inside the directory
};

class MovedDestination : public testing::TestWithParam<MovedDirCase> {};

TEST_P(MovedDestination, KeepsTheDirectoryOpenedFirst) {
    SKIP_WHEN_EMULATED();
    const auto& c = GetParam();
    TempDir dir;
    fs::create_directory(dir / "out");
    fs::create_directory(dir / "other");
    Session run(dir, "exec $T TO '" + c.to + "'");
    run.feed(section("a.bin", abc_line));
    fs::rename(dir / "out", dir / "moved");
    fs::create_directory_symlink("other", dir / "out");
    run.feed(section("b.bin", xyz_line));
    const auto r = run.finish();
    e2e::expect_outcome(r, "", "", 0);
    EXPECT_EQ(dir.files(), (Files{{"moved", "<dir>"},
                                  {"moved/" + c.prefix + "a.bin", "abc"},
                                  {"moved/" + c.prefix + "b.bin", "xyz"},
                                  {"other", "<dir>"},
                                  {"out", "-> other"}}));
}

INSTANTIATE_TEST_SUITE_P(Destinations, MovedDestination,
                         testing::Values(MovedDirCase{"dir", "out", ""},
                                         MovedDirCase{"dir_slash", "out/", ""},
                                         MovedDirCase{"colon_prefix_in_dir", "out/p:", "p:"}),
                         test::by_label);

// A directory prefix that does not exist when the run starts is looked up
// at the first section, not before.
TEST(MovedDestination, PrefixDirectoryMadeBeforeTheFirstSection) {
    SKIP_WHEN_EMULATED();
    TempDir dir;
    Session run(dir, "exec $T TO new/");
    run.feed("Some text before the section.\n");
    fs::create_directory(dir / "new");
    run.feed(section("a.bin", abc_line));
    const auto r = run.finish();
    e2e::expect_outcome(r, "", "", 0);
    EXPECT_EQ(dir.files(), (Files{{"new", "<dir>"}, {"new/a.bin", "abc"}}));
}

// ---------------------------------------------------------------------------
// Standard output, FIFOs and devices typed as TO. Every case starts from
// in.uu (a section named t.bin holding "abc"), two.uu (a.bin "abc", then
// b.bin "xyz") and abc.txt ("abc").

struct TypedCase {
    const char* label;
    std::string script;
    std::string out;
    std::string err;
    int status;
    Files created = {}; // besides the three files
    Files changed = {}; // of the three files, with their new content
};

class TypedDestination : public testing::TestWithParam<TypedCase> {};

TEST_P(TypedDestination, ReceivesTheSection) {
    const auto& c = GetParam();
    TempDir dir;
    dir.write("in.uu", abc_section);
    dir.write("two.uu", two_sections);
    dir.write("abc.txt", "abc");
    const auto r = run_shell(dir, c.script);
    e2e::expect_outcome(r, c.out, c.err, c.status);
    Files expected{{"in.uu", abc_section}, {"two.uu", two_sections}, {"abc.txt", "abc"}};
    for (const auto& [name, content] : c.changed)
        expected[name] = content;
    expected.insert(c.created.begin(), c.created.end());
    EXPECT_EQ(dir.files(), expected);
}

// Runs the binary with a FIFO as `where` (its TO or its standard output)
// while cat reads the FIFO into got; the status is the binary's.
std::string through_fifo(const std::string& args) {
    return "mkfifo f; cat f > got & " + args + "; s=$?; wait; rm f; exit $s";
}

INSTANTIATE_TEST_SUITE_P(
    Decode, TypedDestination,
    testing::Values(
        TypedCase{"stdout_captured", "exec $T in.uu TO /dev/stdout", "abc", "", 0},
        TypedCase{"fd_1_captured", "exec $T in.uu TO /dev/fd/1", "abc", "", 0},
        TypedCase{"stdout_into_a_pipe",
                  "set -o pipefail; $T in.uu TO /dev/stdout | cat > got",
                  "",
                  "",
                  0,
                  {{"got", "abc"}}},
        TypedCase{"fd_1_into_a_pipe",
                  "set -o pipefail; $T in.uu TO /dev/fd/1 | cat > got",
                  "",
                  "",
                  0,
                  {{"got", "abc"}}},
        TypedCase{"stdin_into_stdout", "set -o pipefail; cat in.uu | $T TO /dev/stdout | cat",
                  "abc", "", 0},
        TypedCase{"stdout_into_a_new_file",
                  "exec $T in.uu TO /dev/stdout > got",
                  "",
                  "",
                  0,
                  {{"got", "abc"}}},
        // The shell opened the file; the binary neither truncates nor seeks.
        TypedCase{"stdout_appending_to_a_file",
                  "echo old > got; exec $T in.uu TO /dev/stdout >> got",
                  "",
                  "",
                  0,
                  {{"got", "old\nabc"}}},
        TypedCase{"stdout_into_a_file_read_write",
                  "echo 0123456789 > got; exec $T in.uu TO /dev/stdout 1<> got",
                  "",
                  "",
                  0,
                  {{"got", "abc3456789\n"}}},
        TypedCase{"stderr_as_device", "exec $T in.uu TO /dev/stderr", "", "abc", 0},
        TypedCase{"second_section_to_stdout", "exec $T two.uu TO /dev/stdout", "abc",
                  cant_open("/dev/stdout") + test::not_whole(2, {"/dev/stdout (not written)"}), 20},
        TypedCase{"second_section_to_fd_1", "exec $T two.uu TO /dev/fd/1", "abc",
                  cant_open("/dev/fd/1") + test::not_whole(2, {"/dev/fd/1 (not written)"}), 20},
        TypedCase{"second_section_to_stdout_file",
                  "exec $T two.uu TO /dev/stdout > got",
                  "",
                  cant_open("/dev/stdout") + test::not_whole(2, {"/dev/stdout (not written)"}),
                  20,
                  {{"got", "abc"}}},
        TypedCase{"stdout_is_the_input", "exec $T in.uu TO /dev/stdout >> in.uu", "",
                  cant_open("/dev/stdout"), 20},
        TypedCase{"stdout_is_the_input_on_stdin", "exec $T TO /dev/stdout < in.uu >> in.uu", "",
                  cant_open("/dev/stdout"), 20},
        TypedCase{
            "stdout_closed", "exec $T in.uu TO /dev/stdout >&-", "",
            "ERROR: error writing to /dev/stdout\ntarnwick: /dev/stdout: Bad file descriptor\n" +
                test::not_whole(1, {"/dev/stdout (stopped)"}),
            20},
        TypedCase{"named_fifo", through_fifo("$T in.uu TO f"), "", "", 0, {{"got", "abc"}}},
        // A FIFO or a device takes every section, in one stream.
        TypedCase{"second_section_to_named_fifo",
                  through_fifo("$T two.uu TO f"),
                  "",
                  "",
                  0,
                  {{"got", "abcxyz"}}},
        TypedCase{"fifo_as_stdout",
                  through_fifo("$T in.uu TO /dev/stdout > f"),
                  "",
                  "",
                  0,
                  {{"got", "abc"}}},
        TypedCase{"dev_null", "exec $T in.uu TO /dev/null", "", "", 0},
        TypedCase{"dev_null_two_sections", "exec $T two.uu TO /dev/null", "", "", 0},
        TypedCase{"stderr_two_sections", "exec $T two.uu TO /dev/stderr", "", "abcxyz", 0},
        // `-` is standard output; a file of that name is reached as ./-.
        TypedCase{"dash_is_stdout", "exec $T in.uu TO -", "abc", "", 0},
        TypedCase{"file_named_dash", "exec $T in.uu TO ./-", "", "", 0, {{"-", "abc"}}},
        TypedCase{"existing_file", "exec $T in.uu TO abc.txt",
                  "The output file abc.txt already exists!\n", "", 10}),
    test::by_label);

INSTANTIATE_TEST_SUITE_P(
    Encode, TypedDestination,
    testing::Values(
        TypedCase{"stdout_captured", "exec $T abc.txt A TO /dev/stdout", abc_encoded, "", 0},
        TypedCase{"fd_1_captured", "exec $T abc.txt A TO /dev/fd/1", abc_encoded, "", 0},
        TypedCase{"stdout_into_a_pipe",
                  "set -o pipefail; $T abc.txt A TO /dev/stdout | cat > got",
                  "",
                  "",
                  0,
                  {{"got", abc_encoded}}},
        TypedCase{"stdout_appending_to_a_file",
                  "echo old > got; exec $T abc.txt A TO /dev/stdout >> got",
                  "",
                  "",
                  0,
                  {{"got", "old\n" + abc_encoded}}},
        TypedCase{"stdout_is_the_input", "exec $T abc.txt A TO /dev/stdout >> abc.txt", "",
                  cant_open("/dev/stdout"), 20},
        TypedCase{
            "named_fifo", through_fifo("$T abc.txt A TO f"), "", "", 0, {{"got", abc_encoded}}},
        TypedCase{"dev_null", "exec $T abc.txt A TO /dev/null", "", "", 0},
        TypedCase{"dash_is_stdout", "exec $T abc.txt A TO -", abc_encoded, "", 0},
        TypedCase{"file_named_dash", "exec $T abc.txt A TO ./-", "", "", 0, {{"-", abc_encoded}}},
        TypedCase{"existing_file", "exec $T abc.txt A TO in.uu",
                  "The output file in.uu already exists!\n", "", 10}),
    test::by_label);

// ---------------------------------------------------------------------------
// An output that is the input, the same pipe or FIFO under another name or
// as standard output: refused before anything is read or written. The test
// holds the FIFO p open and has put a section into it; afterwards p holds
// that section and nothing else.

struct OwnInputCase {
    const char* label;
    std::string script;
    std::string err;
};

class OutputIsTheInput : public testing::TestWithParam<OwnInputCase> {};

TEST_P(OutputIsTheInput, IsRefusedBeforeAnythingIsWritten) {
    const auto& c = GetParam();
    TempDir dir;
    dir.write("abc.txt", "abc");
    ASSERT_EQ(mkfifo((dir / "p").c_str(), 0600), 0);
    const int held = open((dir / "p").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(write(held, abc_section.data(), abc_section.size()),
              static_cast<ssize_t>(abc_section.size()));

    // A binary that writes into its own input would read it back for ever.
    const auto r = run_shell(dir, "T=\"timeout -s KILL 60 $T\"; " + c.script);
    e2e::expect_outcome(r, "", c.err, 20);

    std::string left(2 * abc_section.size(), '\0');
    const ssize_t n = read(held, left.data(), left.size());
    close(held);
    left.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    EXPECT_EQ(left, abc_section);
    fs::remove(dir / "p");
    EXPECT_EQ(dir.files(), (Files{{"abc.txt", "abc"}}));
}

INSTANTIATE_TEST_SUITE_P(
    Pipes, OutputIsTheInput,
    testing::Values(
        OwnInputCase{"decode_to_dev_stdin", "exec $T TO /dev/stdin < p", cant_open("/dev/stdin")},
        OwnInputCase{"decode_to_dev_fd_0", "exec $T TO /dev/fd/0 < p", cant_open("/dev/fd/0")},
        OwnInputCase{"decode_dev_stdin_to_dev_stdin", "exec $T /dev/stdin TO /dev/stdin < p",
                     cant_open("/dev/stdin")},
        OwnInputCase{"decode_to_standard_output", "exec $T TO /dev/stdout < p > p",
                     cant_open("/dev/stdout")},
        OwnInputCase{"decode_fifo_to_itself", "exec $T p TO p", cant_open("p")},
        OwnInputCase{"decode_fifo_to_a_link_to_it", "ln -s p q; $T p TO q; s=$?; rm q; exit $s",
                     cant_open("q")},
        OwnInputCase{"encode_dev_stdin_to_dev_stdin", "exec $T /dev/stdin A TO /dev/stdin < p",
                     cant_open("/dev/stdin")},
        OwnInputCase{"encode_fifo_to_itself", "exec $T p A TO p", cant_open("p")},
        OwnInputCase{"encode_fifo_to_standard_output", "exec $T p A > p", cant_open("stdout")},
        OwnInputCase{"encode_fifo_to_typed_standard_output", "exec $T p A TO /dev/stdout > p",
                     cant_open("/dev/stdout")}),
    test::by_label);

// The shell's own pipe, with more text than the pipe holds: refused, not hung.
TEST(OutputIsTheInput, ShellPipeIntoItself) {
    TempDir dir;
    // 780 kB: far more than a pipe holds.
    const std::string big = test::repeat(abc_section, 20000);
    dir.write("big.uu", big);
    const auto r = run_shell(dir, "cat big.uu | timeout -s KILL 60 $T TO /dev/stdin; "
                                  "exit ${PIPESTATUS[1]}");
    e2e::expect_outcome(r, "", cant_open("/dev/stdin"), 20);
    EXPECT_EQ(dir.files(), (Files{{"big.uu", big}}));
}

} // namespace
