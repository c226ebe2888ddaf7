// A file that stands at a section's name: replaced by default, kept with
// KEEP (the section then goes to the first free NAME.1, NAME.2, ...), and
// what LIST says of it under the section's row:
//
//   ok          uu        0644           3  notes.txt
//     replaces an existing file
//   ok          uu        0644           3  notes.txt.1
//     keeps an existing file: written as notes.txt.1
//
// Also what LIST says where no file can be created, how much it remembers
// of the names it would write, and a FIFO typed as TO that becomes a link
// to the input before the first section.
#include "e2e_support.hpp"
#include "test_support.hpp"

#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using e2e::Files;
using e2e::run_shell;
using e2e::run_tool;
using e2e::Session;
using e2e::TempDir;
using test::cant_open;
using test::command_line;
using test::PrintTo;
namespace fs = std::filesystem;

std::string section(const std::string& name, const std::string& data_line = "#86)CF\n",
                    const std::string& size = "3") {
    return "begin 644 " + name + "\n" + data_line + "``\nend\nsize " + size + "\n";
}
const std::string abc = section("notes.txt");
const std::string xyz = section("notes.txt", "#>'EZK\n");

std::string row(const std::string& word, const std::string& name, const std::string& bytes = "3") {
    std::string line = word;
    line.resize(10, ' ');
    line += "  uu        0644  ";
    line.append(10 - bytes.size(), ' ');
    line += bytes;
    line += "  ";
    line += name;
    line += "\n";
    return line;
}
const std::string replaces = "  replaces an existing file\n";
std::string keeps(const std::string& path) {
    return "  keeps an existing file: written as " + path + "\n";
}

// ---------------------------------------------------------------------------
// Decoding onto a file that exists, with and without KEEP.

struct KeepCase {
    const char* label;
    std::vector<std::string> items;
    std::string input;
    Files before;
    Files after; // every file left, in.uu included
    std::string out = "";
    std::string err = "";
    int status = 0;
};

class KeepSwitch : public testing::TestWithParam<KeepCase> {};

TEST_P(KeepSwitch, KeepsOrReplacesTheFileThatExists) {
    const auto& c = GetParam();
    TempDir dir;
    dir.write("in.uu", c.input);
    for (const auto& [name, bytes] : c.before) {
        if (bytes == "<dir>") {
            fs::create_directory(dir / name);
        } else {
            dir.write(name, bytes);
        }
    }
    const auto r = run_tool(dir, c.items);
    e2e::expect_outcome(r, c.out, c.err, c.status);
    EXPECT_EQ(dir.files(), c.after);
}

INSTANTIATE_TEST_SUITE_P(
    Decoding, KeepSwitch,
    testing::Values(
        KeepCase{"without_keep_replaces",
                 {"in.uu"},
                 abc,
                 {{"notes.txt", "mine"}},
                 {{"in.uu", abc}, {"notes.txt", "abc"}}},
        KeepCase{"keep_takes_name_1",
                 {"in.uu", "KEEP"},
                 abc,
                 {{"notes.txt", "mine"}},
                 {{"in.uu", abc}, {"notes.txt", "mine"}, {"notes.txt.1", "abc"}}},
        KeepCase{"keep_in_any_case_and_order",
                 {"keep", "TO", "out/", "X", "in.uu"},
                 abc,
                 {{"out", "<dir>"}, {"out/notes.txt", "mine"}},
                 {{"in.uu", abc},
                  {"out", "<dir>"},
                  {"out/notes.txt", "mine"},
                  {"out/notes.txt.1", "abc"}}},
        KeepCase{"keep_passes_names_that_stand",
                 {"in.uu", "Keep"},
                 abc + xyz,
                 {{"notes.txt", "mine"}, {"notes.txt.1", "mine too"}},
                 {{"in.uu", abc + xyz},
                  {"notes.txt", "mine"},
                  {"notes.txt.1", "mine too"},
                  {"notes.txt.2", "abc"},
                  {"notes.txt.3", "xyz"}}},
        KeepCase{"keep_where_nothing_stands",
                 {"in.uu", "KEEP"},
                 abc + xyz,
                 {},
                 {{"in.uu", abc + xyz}, {"notes.txt", "abc"}, {"notes.txt.1", "xyz"}}},
        // The input is never replaced: refused without KEEP, kept with it.
        KeepCase{"input_named_by_its_section",
                 {"notes.txt"},
                 "",
                 {{"notes.txt", abc}},
                 {{"in.uu", ""}, {"notes.txt", abc}},
                 "",
                 cant_open("notes.txt") + test::not_whole(1, {"notes.txt (not written)"}),
                 20},
        KeepCase{"keep_input_named_by_its_section",
                 {"notes.txt", "KEEP"},
                 "",
                 {{"notes.txt", abc}},
                 {{"in.uu", ""}, {"notes.txt", abc}, {"notes.txt.1", "abc"}}},
        // Anything but a regular file at the name is refused, KEEP or not.
        KeepCase{"keep_directory_at_the_name",
                 {"in.uu", "KEEP"},
                 abc,
                 {{"notes.txt", "<dir>"}},
                 {{"in.uu", abc}, {"notes.txt", "<dir>"}},
                 "",
                 cant_open("notes.txt") + test::not_whole(1, {"notes.txt (not written)"}),
                 20},
        // A typed file is created anew, KEEP or not.
        KeepCase{"keep_with_a_typed_file",
                 {"in.uu", "TO", "new.bin", "KEEP"},
                 abc,
                 {},
                 {{"in.uu", abc}, {"new.bin", "abc"}}},
        KeepCase{"keep_with_encoding_refused",
                 {"in.uu", "A", "KEEP"},
                 abc,
                 {},
                 {{"in.uu", abc}},
                 command_line,
                 "tarnwick: KEEP not taken: it does not go with A; see tarnwick --help\n",
                 10},
        // A file named like the keyword.
        KeepCase{"file_named_keep_as_file_equals",
                 {"FILE=keep"},
                 "",
                 {{"keep", abc}},
                 {{"in.uu", ""}, {"keep", abc}, {"notes.txt", "abc"}}},
        KeepCase{"file_named_keep_as_dot_slash",
                 {"./keep", "KEEP"},
                 "",
                 {{"keep", abc}, {"notes.txt", "mine"}},
                 {{"in.uu", ""}, {"keep", abc}, {"notes.txt", "mine"}, {"notes.txt.1", "abc"}}}),
    test::by_label);

// ---------------------------------------------------------------------------
// LIST: a detail line under each section whose file stands, after those of
// its data.

struct ListedCase {
    const char* label;
    std::vector<std::string> items;
    std::string input;
    std::string out;
    int status = 0;
};

class ListedExisting : public testing::TestWithParam<ListedCase> {};

TEST_P(ListedExisting, SaysWhatDecodingWouldDoToIt) {
    const auto& c = GetParam();
    TempDir dir;
    dir.write("notes.txt", "mine");
    dir.write("in.uu", c.input);
    const auto r = run_tool(dir, c.items);
    e2e::expect_outcome(r, c.out, "", c.status);
    EXPECT_EQ(dir.files(), (Files{{"in.uu", c.input}, {"notes.txt", "mine"}}));
}

INSTANTIATE_TEST_SUITE_P(
    Listing, ListedExisting,
    testing::Values(
        ListedCase{"replaced",
                   {"in.uu", "LIST"},
                   abc,
                   row("ok", "notes.txt") + replaces + "1 section, 3 bytes, 0 not ok\n"},
        ListedCase{"kept",
                   {"in.uu", "LIST", "KEEP"},
                   abc,
                   row("ok", "notes.txt.1") + keeps("notes.txt.1") +
                       "1 section, 3 bytes, 0 not ok\n"},
        // The second section's file would be the first one's, no one else's.
        ListedCase{"replaced_then_repeated",
                   {"in.uu", "LIST"},
                   abc + xyz,
                   row("ok", "notes.txt") + replaces + row("ok", "notes.txt.1") +
                       "2 sections, 6 bytes, 0 not ok\n"},
        ListedCase{"kept_each_time",
                   {"keep", "in.uu", "list"},
                   abc + xyz,
                   row("ok", "notes.txt.1") + keeps("notes.txt.1") + row("ok", "notes.txt.2") +
                       keeps("notes.txt.2") + "2 sections, 6 bytes, 0 not ok\n"},
        ListedCase{"after_the_data_details",
                   {"in.uu", "LIST"},
                   section("notes.txt", "#86)CG\n", "4"),
                   row("wrong-size", "notes.txt") + "  line 1: bytes 0-2\n" +
                       "  expected 4 bytes\n" + replaces + "1 section, 3 bytes, 1 not ok\n",
                   20},
        ListedCase{"none_for_other_names",
                   {"in.uu", "LIST"},
                   section("other.txt"),
                   row("ok", "other.txt") + "1 section, 3 bytes, 0 not ok\n"}),
    test::by_label);

// ---------------------------------------------------------------------------
// LIST where no file can be created: what decoding would meet there. Run as
// an ordinary user (root passes permission bits): as the user nobody when
// the tests run as root.

TEST(ListedUnwritable, SaysThatNoFileCanBeCreated) {
    TempDir dir;
    const bool root = geteuid() == 0;
    if (root && access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "no setpriv to drop root";
    fs::create_directory(dir / "ro");
    dir.write("in.uu", abc);
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_exec |
                                    fs::perms::group_read | fs::perms::others_exec |
                                    fs::perms::others_read);
    fs::permissions(dir / "in.uu", fs::perms::others_read, fs::perm_options::add);
    fs::permissions(dir / "ro", fs::perms::owner_read | fs::perms::owner_exec |
                                    fs::perms::group_read | fs::perms::group_exec |
                                    fs::perms::others_read | fs::perms::others_exec);
    const std::string as_user =
        root ? "setpriv --reuid=65534 --regid=65534 --clear-groups \"$T\"" : "\"$T\"";
    const auto listed = run_shell(dir, "cd ro && exec " + as_user + " ../in.uu LIST");
    const auto decoded = run_shell(dir, "cd ro && exec " + as_user + " ../in.uu");
    fs::permissions(dir / "ro", fs::perms::owner_write, fs::perm_options::add);

    e2e::expect_outcome(listed,
                        row("no-name", "notes.txt", "0") +
                            "  no file can be created in the directory\n" +
                            "1 section, 0 bytes, 1 not ok\n",
                        "", 20);
    e2e::expect_outcome(decoded, "",
                        cant_open("notes.txt") + "tarnwick: notes.txt: Permission denied\n" +
                            test::not_whole(1, {"notes.txt (not written)"}),
                        20);
    EXPECT_EQ(dir.files(), (Files{{"in.uu", abc}, {"ro", "<dir>"}}));
}

// ---------------------------------------------------------------------------
// LIST remembers at most 65,536 names: past them it says so once, and goes
// on listing within the memory that decoding takes.

std::string numbered(std::size_t n) {
    std::string name = "n";
    name += std::to_string(n);
    return name;
}

std::string unfinished_sections(std::size_t n) {
    std::string text;
    for (std::size_t i = 0; i < n; ++i)
        text += "begin 644 " + numbered(i) + "\n#86)CF\n";
    return text;
}

TEST(ListedNames, StayWithinTheirMostAndSaySoOnce) {
    TempDir dir;
    constexpr std::size_t sections = 200'000;
    constexpr std::size_t most = 65'536;
    dir.write("in.uu", unfinished_sections(sections));
    const auto r = run_tool(dir, {"in.uu", "LIST"});
    EXPECT_EQ(r.status, 20);
    EXPECT_EQ(r.err, "");
    EXPECT_LT(r.max_rss_kib, e2e::rss_bound_kib);

    const std::string note = "  65536 names remembered, the most: names first met from here on "
                             "are listed without .N when they repeat\n";
    const auto at = r.out.find(note);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(r.out.find(note, at + 1), std::string::npos);
    // Under the row of the first name not remembered.
    const std::string noted_row = row("no-end", numbered(most));
    EXPECT_EQ(r.out.rfind(noted_row, at), at - noted_row.size());
    EXPECT_TRUE(r.out.ends_with("200000 sections, 600000 bytes, 200000 not ok\n"));
}

// ---------------------------------------------------------------------------
// A FIFO typed as TO is checked again when it is opened, at the first
// section: a link to the input FIFO put in its place after the run started
// is refused, as it is before the run.

TEST(TypedFifo, SwappedForALinkToTheInputIsRefused) {
    SKIP_WHEN_EMULATED();
    TempDir dir;
    ASSERT_EQ(mkfifo((dir / "in.fifo").c_str(), 0600), 0);
    ASSERT_EQ(mkfifo((dir / "out.fifo").c_str(), 0600), 0);
    // Held open for writing (and reading, so that opening it does not
    // wait), so that the run's input stays open until the test closes it.
    const int held = open((dir / "in.fifo").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    Session run(dir, "exec $T in.fifo TO out.fifo");
    // Its only read is of its input (whichever descriptor it got).
    run.wait_reading(-1);
    fs::remove(dir / "out.fifo");
    fs::create_symlink("in.fifo", dir / "out.fifo");
    ASSERT_EQ(write(held, abc.data(), abc.size()), static_cast<ssize_t>(abc.size()));
    close(held);
    const auto r = run.finish();
    e2e::expect_outcome(r, "",
                        cant_open("out.fifo") + test::not_whole(1, {"out.fifo (not written)"}), 20);
    EXPECT_EQ(fs::read_symlink(dir / "out.fifo"), "in.fifo");
}

} // namespace
