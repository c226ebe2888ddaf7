// Outputs rewritten in place and outputs held open across parts: the
// positional write, Output's rewrite, and SectionOutputs' hold and resume,
// on real files in a fresh temporary directory.
#include "e2e_support.hpp"
#include "front/output.hpp"
#include "front/section_outputs.hpp"
#include "platform/files.hpp"

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using e2e::TempDir;
using tarnwick::Output;
namespace fs = std::filesystem;

// A descriptor closed at the end of the test.
class Fd {
  public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) close(fd_);
    }
    int get() const { return fd_; }
    // For an Output, which closes it itself.
    int release() { return std::exchange(fd_, -1); }

  private:
    int fd_;
};

Fd open_in(const TempDir& dir, const std::string& name, int flags) {
    return Fd(open((dir / name).c_str(), flags | O_CLOEXEC, 0644));
}

// Puts `text` into an output's room as the decoder does, unflushed.
void put(Output& out, const std::string& text) {
    const auto room = out.room(text.size());
    ASSERT_GE(room.size(), text.size());
    std::copy(text.begin(), text.end(), room.begin());
    out.commit(text.size());
}

TEST(WriteAt, RewritesInPlaceAndLeavesTheFileOffset) {
    TempDir dir;
    dir.write("f", "abcdefgh");
    const Fd fd = open_in(dir, "f", O_RDWR);
    ASSERT_EQ(lseek(fd.get(), 3, SEEK_SET), 3);
    EXPECT_TRUE(tarnwick::write_at(fd.get(), 2, "XY"));
    EXPECT_EQ(lseek(fd.get(), 0, SEEK_CUR), 3);
    // Past the end: the file grows, the gap reads as zero bytes.
    EXPECT_TRUE(tarnwick::write_at(fd.get(), 10, "z"));
    EXPECT_EQ(dir.read("f"), std::string("abXYefgh\0\0z", 11));
}

TEST(WriteAt, FailsWhereNoOffsetCanBeWritten) {
    TempDir dir;
    dir.write("f", "abc");
    const Fd read_only = open_in(dir, "f", O_RDONLY);
    EXPECT_FALSE(tarnwick::write_at(read_only.get(), 0, "x"));
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const Fd reader(ends[0]);
    const Fd writer(ends[1]);
    EXPECT_FALSE(tarnwick::write_at(writer.get(), 0, "x"));
    EXPECT_EQ(dir.read("f"), "abc");
}

// A file size limit cuts the write short at the limit; the rest then fails
// with EFBIG: false, and the bytes below the limit are written. In a child,
// so that the limit stays there.
TEST(WriteAt, GoesOnAfterAShortWriteAndReportsTheFailureBehindIt) {
    TempDir dir;
    dir.write("f", "");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{4096, 4096};
        const int fd = open((dir / "f").c_str(), O_WRONLY);
        if (fd < 0 || setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(2);
        _exit(tarnwick::write_at(fd, 4090, std::string(100, 'x')) ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(fs::file_size(dir / "f"), 4096u);
}

struct RewritableCase {
    const char* label;
    bool rewritable;
    // The output's descriptor, or Output::nowhere.
    int (*open)(const TempDir& dir);
};

int new_file(const TempDir& dir) {
    return open((dir / "new").c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
}

int appended_file(const TempDir& dir) {
    dir.write("old", "abc");
    return open((dir / "old").c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
}

int pipe_end(const TempDir&) {
    int ends[2];
    if (pipe(ends) != 0) return -1;
    close(ends[0]);
    return ends[1];
}

int device(const TempDir&) {
    return open("/dev/null", O_WRONLY | O_CLOEXEC);
}

int nowhere(const TempDir&) {
    return Output::nowhere;
}

class OutputRewritable : public testing::TestWithParam<RewritableCase> {};

TEST_P(OutputRewritable, OnlyForARegularFileNotAppended) {
    TempDir dir;
    const int fd = GetParam().open(dir);
    ASSERT_NE(fd, -1);
    Output out(fd);
    EXPECT_EQ(out.rewritable(), GetParam().rewritable);
    EXPECT_TRUE(out.close());
}

INSTANTIATE_TEST_SUITE_P(Outputs, OutputRewritable,
                         testing::Values(RewritableCase{"NewFile", true, new_file},
                                         RewritableCase{"AppendedFile", false, appended_file},
                                         RewritableCase{"Pipe", false, pipe_end},
                                         RewritableCase{"Device", false, device},
                                         RewritableCase{"Nowhere", false, nowhere}),
                         test::by_label);

TEST(OutputRewrite, LandsOverBytesStillBuffered) {
    TempDir dir;
    Output out(new_file(dir));
    put(out, "hello world");
    EXPECT_TRUE(out.rewrite(6, "WORLD"));
    put(out, "!");
    EXPECT_TRUE(out.close());
    EXPECT_EQ(dir.read("new"), "hello WORLD!");
}

// Standard output handed in at some offset of its file: offsets count from
// where the output's first byte went.
TEST(OutputRewrite, CountsFromWhereTheOutputStarted) {
    TempDir dir;
    dir.write("f", "before:");
    Fd fd = open_in(dir, "f", O_WRONLY);
    ASSERT_EQ(lseek(fd.get(), 0, SEEK_END), 7);
    Output out(fd.release());
    put(out, "abc");
    EXPECT_TRUE(out.rewrite(0, "X"));
    EXPECT_TRUE(out.close());
    EXPECT_EQ(dir.read("f"), "before:Xbc");
}

TEST(OutputRewrite, WritesNothingWhereTheOutputCannotBeRewritten) {
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const Fd reader(ends[0]);
    Output out(ends[1]);
    put(out, "abc");
    EXPECT_FALSE(out.rewrite(0, "X"));
    EXPECT_FALSE(out.failed());
    EXPECT_TRUE(out.close());
    char got[8] = {};
    EXPECT_EQ(read(reader.get(), got, sizeof got), 3);
    EXPECT_EQ(std::string(got, 3), "abc");
}

TEST(OutputRewrite, AFailedRewriteFailsTheOutput) {
    TempDir dir;
    Output out(new_file(dir));
    put(out, "abc");
    EXPECT_FALSE(out.rewrite(-1, "X")); // no such offset
    EXPECT_TRUE(out.failed());
    EXPECT_FALSE(out.flush());
    EXPECT_FALSE(out.close());
}

// Names from begin lines, in the temporary directory.
struct Outputs {
    explicit Outputs(const TempDir& dir, tarnwick::Keep keep = tarnwick::Keep::bytes,
                     tarnwick::OnExisting on_existing = tarnwick::OnExisting::replace)
        : destination{tarnwick::Destination::Kind::names_from_begin_lines,
                      dir.path().string() + "/"},
          outputs{destination, keep, on_existing, {}} {}
    tarnwick::Destination destination;
    tarnwick::SectionOutputs outputs;
};

std::unique_ptr<Output> open_output(tarnwick::SectionOutputs& outputs, const std::string& name,
                                    std::string& path) {
    auto opened = outputs.open(name, false, 0644);
    path = opened.path;
    return opened.fd < 0 ? nullptr : std::make_unique<Output>(opened.fd);
}

TEST(SectionOutputsHold, HandsBackTheSameOutputForALaterPart) {
    TempDir dir;
    Outputs run(dir);
    std::string path;
    auto first = open_output(run.outputs, "a", path);
    ASSERT_TRUE(first);
    put(*first, "part 1, ");
    Output* const held = first.get();
    run.outputs.hold(path, std::move(first));

    // Other sections meanwhile: the held file keeps its name.
    std::string other_path;
    auto other = open_output(run.outputs, "a", other_path);
    ASSERT_TRUE(other);
    EXPECT_EQ(other_path, (dir / "a.1").string());
    EXPECT_TRUE(other->close());
    EXPECT_EQ(run.outputs.resume(other_path), nullptr);

    auto resumed = run.outputs.resume(path);
    EXPECT_EQ(resumed.get(), held);
    ASSERT_TRUE(resumed);
    put(*resumed, "part 2");
    EXPECT_TRUE(resumed->close());
    EXPECT_EQ(dir.read("a"), "part 1, part 2");
    EXPECT_EQ(run.outputs.resume(path), nullptr); // handed back once
}

TEST(SectionOutputsHold, WritesOutAnOutputHeldToTheEnd) {
    TempDir dir;
    {
        Outputs run(dir);
        std::string path;
        auto out = open_output(run.outputs, "a", path);
        ASSERT_TRUE(out);
        put(*out, "part 1");
        run.outputs.hold(path, std::move(out));
    }
    EXPECT_EQ(dir.read("a"), "part 1");
}

// ---------------------------------------------------------------------------
// The free-name search and what a run remembers of names.

// Opens a section of `name` and closes it at once; its path, or "" when
// refused.
std::string open_and_close(tarnwick::SectionOutputs& outputs, const std::string& name) {
    auto opened = outputs.open(name, false, 0644);
    if (opened.fd == tarnwick::SectionOutput::refused) return "";
    if (opened.fd >= 0) close(opened.fd);
    return opened.path;
}

// A name whose NAME.1 to NAME.9 fit the directory's name limit and whose
// NAME.10 is too long for it.
std::string name_filling_the_limit(const TempDir& dir) {
    const long name_max = pathconf(dir.path().c_str(), _PC_NAME_MAX);
    return std::string(static_cast<std::size_t>(name_max > 0 ? name_max : 255) - 2, 'n');
}

class FreeNameSearch : public testing::TestWithParam<tarnwick::Keep> {};

// Each section after the ninth repeat is refused at once: the search stops
// at the first name too long, and is not made again for that name.
TEST_P(FreeNameSearch, StopsAtTheFirstNameTooLongAndGivesUpOnIt) {
    TempDir dir;
    const std::string name = name_filling_the_limit(dir);
    Outputs run(dir, GetParam());
    constexpr int sections = 2000;
    std::vector<std::string> paths;
    for (int i = 0; i < sections; ++i)
        paths.push_back(open_and_close(run.outputs, name));

    const std::string prefix = dir.path().string() + "/" + name;
    EXPECT_EQ(paths[0], prefix);
    for (std::size_t n = 1; n <= 9; ++n)
        EXPECT_EQ(paths[n], prefix + "." + std::to_string(n));
    EXPECT_EQ(std::count(paths.begin(), paths.end(), ""), sections - 10);
    // The name itself and at most one NAME.N a section, beside the ten
    // names of the first search that ended.
    EXPECT_LE(run.outputs.lookups(), 2u * sections + 10);
}

// a.1 to a.10000 stand in the directory: every later section of a takes
// the next free name, however many stand before it.
TEST_P(FreeNameSearch, PassesEveryNameThatStands) {
    TempDir dir;
    constexpr int planted = 10'000;
    for (int n = 1; n <= planted; ++n) {
        const Fd fd = open_in(dir, "a." + std::to_string(n), O_WRONLY | O_CREAT | O_EXCL);
        ASSERT_GE(fd.get(), 0);
    }
    Outputs run(dir, GetParam());
    const std::string prefix = dir.path().string() + "/a";
    EXPECT_EQ(open_and_close(run.outputs, "a"), prefix);
    EXPECT_EQ(open_and_close(run.outputs, "a"), prefix + ".10001");
    EXPECT_EQ(open_and_close(run.outputs, "a"), prefix + ".10002");
    EXPECT_EQ(open_and_close(run.outputs, "a"), prefix + ".10003");
    // Searched once from a.1, then on from the last name taken.
    EXPECT_LE(run.outputs.lookups(), planted + 10u);
}

INSTANTIATE_TEST_SUITE_P(Runs, FreeNameSearch,
                         testing::Values(tarnwick::Keep::bytes, tarnwick::Keep::nothing),
                         [](const auto& run) {
                             return run.param == tarnwick::Keep::bytes ? "Decoding" : "Listing";
                         });

// A run that keeps nothing remembers at most names_remembered_max names:
// the repeats of a name remembered go on to their NAME.N past the most,
// which is noted once; a name first met past it is not remembered, so its
// repeats keep the name.
TEST(RememberedNames, StayWithinTheMostAndNoteOnceWhereTheyStop) {
    TempDir dir;
    Outputs run(dir, tarnwick::Keep::nothing);
    constexpr std::size_t most = tarnwick::SectionOutputs::names_remembered_max;
    const std::string prefix = dir.path().string() + "/";
    std::size_t notes = 0;
    std::size_t noted_at = 0;
    for (std::size_t i = 0; i < most + 100; ++i) {
        const auto opened = run.outputs.open("a", false, 0644);
        ASSERT_EQ(opened.fd, Output::nowhere);
        ASSERT_EQ(opened.path, prefix + (i == 0 ? "a" : "a." + std::to_string(i)));
        if (opened.notes.names_forgotten) {
            ++notes;
            noted_at = i;
        }
    }
    EXPECT_EQ(notes, 1u);
    // "a" and its search state, then a.1 and on: the last one remembered
    // is a.(most - 2).
    EXPECT_EQ(noted_at, most - 1);
    for (int i = 0; i < 3; ++i) {
        const auto opened = run.outputs.open("b", false, 0644);
        EXPECT_EQ(opened.path, prefix + "b");
        EXPECT_FALSE(opened.notes.names_forgotten);
    }
}

// What a section does to a file of someone else's at its name, as a
// listing notes it.
struct ExistingCase {
    const char* label;
    tarnwick::Keep keep;
    tarnwick::OnExisting on_existing;
    std::vector<std::string> paths; // of three sections named a
    std::optional<tarnwick::OnExisting> noted;
    std::string left; // in the file a
};

class ExistingFile : public testing::TestWithParam<ExistingCase> {};

TEST_P(ExistingFile, IsReplacedOrKept) {
    const auto& c = GetParam();
    TempDir dir;
    dir.write("a", "mine");
    Outputs run(dir, c.keep, c.on_existing);
    const std::string prefix = dir.path().string() + "/";
    for (std::size_t i = 0; i < c.paths.size(); ++i) {
        const auto opened = run.outputs.open("a", false, 0644);
        ASSERT_NE(opened.fd, tarnwick::SectionOutput::refused);
        if (opened.fd >= 0) close(opened.fd);
        EXPECT_EQ(opened.path, prefix + c.paths[i]) << i;
        // An earlier section's own file is no one else's.
        const bool another_s = c.on_existing == tarnwick::OnExisting::keep || i == 0;
        EXPECT_EQ(opened.notes.existing, another_s ? c.noted : std::nullopt) << i;
    }
    EXPECT_EQ(dir.read("a"), c.left);
}

INSTANTIATE_TEST_SUITE_P(Outputs, ExistingFile,
                         testing::Values(ExistingCase{"replaced",
                                                      tarnwick::Keep::bytes,
                                                      tarnwick::OnExisting::replace,
                                                      {"a", "a.1", "a.2"},
                                                      tarnwick::OnExisting::replace,
                                                      ""},
                                         ExistingCase{"kept",
                                                      tarnwick::Keep::bytes,
                                                      tarnwick::OnExisting::keep,
                                                      {"a.1", "a.2", "a.3"},
                                                      tarnwick::OnExisting::keep,
                                                      "mine"},
                                         ExistingCase{"listed_replaced",
                                                      tarnwick::Keep::nothing,
                                                      tarnwick::OnExisting::replace,
                                                      {"a", "a.1", "a.2"},
                                                      tarnwick::OnExisting::replace,
                                                      "mine"},
                                         ExistingCase{"listed_kept",
                                                      tarnwick::Keep::nothing,
                                                      tarnwick::OnExisting::keep,
                                                      {"a.1", "a.2", "a.3"},
                                                      tarnwick::OnExisting::keep,
                                                      "mine"}),
                         test::by_label);

} // namespace
