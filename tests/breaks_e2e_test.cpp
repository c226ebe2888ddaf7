// Runs stopped from outside: a break (SIGINT), SIGTERM or SIGHUP while the
// input stalls, while a write blocks on a full pipe, or while the `?` prompt
// waits; SIGPIPE when the reader goes away. Each run is stepped to the point
// where the signal is sent: the binary sleeping in a read of its standard
// input after taking every byte fed so far, or sleeping in a write.
#include "e2e_support.hpp"
#include "test_support.hpp"

#include <csignal>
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
using test::command_line;
using test::PrintTo;
using test::prompt;
using test::repeat;
using test::same_bytes;
namespace fs = std::filesystem;

// 45 times 'x': fifteen groups ">'AX", checksum 45 * 120 % 64 = 24, '8'.
const std::string x45_line = "M" + repeat(">'AX", 15) + "8\n";

struct Stop {
    const char* label;
    int signal;
};
const Stop stops[] = {{"sigint", SIGINT}, {"sigterm", SIGTERM}, {"sighup", SIGHUP}};

// The name of a case combined with a signal.
template <class Case> std::string pair_name(const std::tuple<Case, Stop>& param) {
    return std::string(std::get<0>(param).label) + "_" + std::get<1>(param).label;
}

// ---------------------------------------------------------------------------
// A signal while the input stalls inside a section: the bytes of the
// complete lines are in the file, the unfinished line is dropped, and the
// only message is the break.

struct StallCase {
    const char* label;
    std::string fed; // after "begin 644 t.bin\n"
    std::string decoded;
};

using StallParam = std::tuple<StallCase, Stop>;

class StalledInput : public testing::TestWithParam<StallParam> {};

TEST_P(StalledInput, KeepsOnlyCompleteLines) {
    SKIP_WHEN_EMULATED();
    const auto& [c, stop] = GetParam();
    TempDir dir;
    Session run(dir, "exec $T");
    run.feed("begin 644 t.bin\n" + c.fed);
    run.send(stop.signal);
    const auto r = run.finish();
    e2e::expect_outcome(r, "", "***Break\n", 20);
    auto files = dir.files();
    ASSERT_EQ(files.size(), 1u);
    ASSERT_EQ(files.begin()->first, "t.bin");
    EXPECT_TRUE(same_bytes(files.begin()->second, c.decoded));
}

const StallCase stalls[] = {
    {"after_two_lines", x45_line + x45_line, std::string(90, 'x')},
    {"after_a_short_line", x45_line + "#86)CF\n", std::string(45, 'x') + "abc"},
    // Parts of a line whose checksum, if it were read as a line, would not match.
    {"inside_the_length", x45_line + x45_line + "M", std::string(90, 'x')},
    {"inside_the_groups", x45_line + x45_line + "M>'AX>'AX>", std::string(90, 'x')},
    {"before_the_checksum", x45_line + x45_line + "M" + repeat(">'AX", 15), std::string(90, 'x')},
    {"before_the_line_feed", x45_line + x45_line + "M" + repeat(">'AX", 15) + "8",
     std::string(90, 'x')},
    {"inside_a_short_line", x45_line + "#86", std::string(45, 'x')},
    // A long run of lines, the fast path's, then a cut line.
    {"after_many_lines", repeat(x45_line, 5000) + "M>'AX", std::string(5000 * 45, 'x')},
    // More lines than the writer's buffers hold: a thread writes them, and
    // every one is in the file all the same.
    {"after_more_than_the_write_buffers", repeat(x45_line, 60000) + "M>'AX",
     std::string(60000 * 45, 'x')},
};

INSTANTIATE_TEST_SUITE_P(Stalls, StalledInput,
                         testing::Combine(testing::ValuesIn(stalls), testing::ValuesIn(stops)),
                         [](const auto& p) { return pair_name(p.param); });

// Single runs stalled at a point of their own, with the signal, what they
// print and the files they leave.
struct StalledRunCase {
    const char* label;
    std::string script;
    std::string fed;
    int signal;
    std::string out;
    std::string err;
    int status;
    Files files; // everything left afterwards
};

class StalledRun : public testing::TestWithParam<StalledRunCase> {};

TEST_P(StalledRun, StopsOnTheSignal) {
    SKIP_WHEN_EMULATED();
    const auto& c = GetParam();
    TempDir dir;
    Session run(dir, c.script);
    run.feed(c.fed);
    run.send(c.signal);
    const auto r = run.finish();
    e2e::expect_outcome(r, c.out, c.err, c.status);
    EXPECT_EQ(dir.files(), c.files);
}

INSTANTIATE_TEST_SUITE_P(
    Points, StalledRun,
    testing::Values(
        // Decoding to standard output, the unfinished line does not reach it either.
        StalledRunCase{"to_standard_output_keeps_only_complete_lines", "exec $T TO /dev/stdout",
                       "begin 644 t.bin\n" + x45_line + x45_line + "M>'AX>'AX", SIGINT,
                       std::string(90, 'x'), "***Break\n", 20, Files{}},
        // Stalled on the end line or the size line, the section is complete;
        // the break is still reported.
        StalledRunCase{"after_the_zero_line", "exec $T", "begin 644 t.bin\n#86)CF\n``\n", SIGINT,
                       "", "***Break\n", 20, Files{{"t.bin", "abc"}}},
        // The output is created at the first data line: none before it.
        StalledRunCase{"after_the_begin_line_sigint", "exec $T", "begin 644 t.bin\n", SIGINT, "",
                       "***Break\n", 20, Files{}},
        StalledRunCase{"after_the_begin_line_sighup", "exec $T", "begin 644 t.bin\n", SIGHUP, "",
                       "***Break\n", 20, Files{}},
        StalledRunCase{"after_the_begin_line_sigterm", "exec $T", "begin 644 t.bin\n", SIGTERM, "",
                       "***Break\n", 20, Files{}},
        StalledRunCase{"between_sections", "exec $T",
                       "begin 644 t.bin\n#86)CF\n``\nend\nsize 3\nsome text\n", SIGTERM, "",
                       "***Break\n", 20, Files{{"t.bin", "abc"}}},
        // A listing stopped lists the sections read whole, and no summary.
        StalledRunCase{"list_inside_a_section", "exec $T LIST",
                       "begin 644 t.bin\n#86)CF\n``\nend\nsize 3\nbegin 644 u.bin\n#86)CF\n",
                       SIGINT, "ok          uu        0644           3  t.bin\n", "***Break\n", 20,
                       Files{}},
        StalledRunCase{"list_between_sections", "exec $T LIST",
                       "begin 644 t.bin\n#86)CF\n``\nend\nsize 3\nsome text\n", SIGHUP,
                       "ok          uu        0644           3  t.bin\n", "***Break\n", 20,
                       Files{}}),
    test::by_label);

// Stalled inside a begin line: no output is created, whatever the destination.
struct BeginStallCase {
    const char* label;
    std::string script;
    std::string fed;
};

class StalledBeginLine : public testing::TestWithParam<BeginStallCase> {};

TEST_P(StalledBeginLine, CreatesNothing) {
    SKIP_WHEN_EMULATED();
    const auto& c = GetParam();
    TempDir dir;
    fs::create_directory(dir / "out");
    Session run(dir, c.script);
    run.feed(c.fed);
    run.send(SIGINT);
    const auto r = run.finish();
    e2e::expect_outcome(r, "", "***Break\n", 20);
    EXPECT_EQ(dir.files(), (Files{{"out", "<dir>"}}));
}

const std::string long_begin = "begin 644 " + std::string(100000, 'n');

INSTANTIATE_TEST_SUITE_P(
    Destinations, StalledBeginLine,
    testing::Values(BeginStallCase{"names", "exec $T", "begin 644 t.bin"},
                    BeginStallCase{"names_long_line", "exec $T", long_begin},
                    BeginStallCase{"dir", "exec $T TO out", long_begin},
                    BeginStallCase{"to_file", "exec $T TO new.bin", "begin 644 t.bin"},
                    BeginStallCase{"to_file_long_line", "exec $T TO new.bin", long_begin}),
    test::by_label);

// ---------------------------------------------------------------------------
// A signal while a write blocks on a FIFO that the test holds open and does
// not read: the run stops and says so; what reached the FIFO is the start of
// the output.

struct BlockedCase {
    const char* label;
    std::string script; // writes into the FIFO named full
    bool encodes;
};

using BlockedParam = std::tuple<BlockedCase, Stop>;

class BlockedWrite : public testing::TestWithParam<BlockedParam> {};

// 8 MiB of 'x' as big.bin, and as the section big.uu decoding to big.out.
constexpr std::size_t big_lines = (8u << 20) / 45;

TEST_P(BlockedWrite, StopsOnTheSignal) {
    SKIP_WHEN_EMULATED();
    const auto& [c, stop] = GetParam();
    TempDir dir;
    dir.write("big.bin", std::string(big_lines * 45, 'x'));
    dir.write("big.uu", "begin 644 big.out\n" + repeat(x45_line, big_lines) + "``\nend\n");
    const std::string whole =
        c.encodes ? run_tool(dir, {"big.bin", "A"}).out : std::string(big_lines * 45, 'x');
    ASSERT_EQ(mkfifo((dir / "full").c_str(), 0600), 0);
    // Held open for reading, so that the binary's open does not wait.
    const int reader = open((dir / "full").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);

    Session run(dir, c.script);
    run.wait_writing(-1);
    run.send(stop.signal);
    const auto r = run.finish();
    e2e::expect_outcome(r, "", "***Break\n", 20);

    std::string got;
    char buf[65536];
    for (ssize_t n; (n = read(reader, buf, sizeof buf)) > 0;)
        got.append(buf, static_cast<std::size_t>(n));
    close(reader);
    EXPECT_LT(got.size(), whole.size());
    EXPECT_TRUE(same_bytes(got, whole.substr(0, got.size()))) << "not the start of the output";
    fs::remove(dir / "full");
}

const BlockedCase blocked[] = {
    {"decode_to_stdout", "exec $T big.uu TO /dev/stdout > full", false},
    {"decode_to_fifo", "exec $T big.uu TO full", false},
    {"encode_to_stdout", "exec $T big.bin A > full", true},
    {"encode_to_stdout_typed", "exec $T big.bin A TO /dev/stdout > full", true},
    {"encode_to_fifo", "exec $T big.bin A TO full", true},
};

INSTANTIATE_TEST_SUITE_P(Writes, BlockedWrite,
                         testing::Combine(testing::ValuesIn(blocked), testing::ValuesIn(stops)),
                         [](const auto& p) { return pair_name(p.param); });

// A signal while the open of a FIFO typed as TO waits for a reader.
struct OpeningCase {
    const char* label;
    std::string script;
};

class BlockedOpen : public testing::TestWithParam<std::tuple<OpeningCase, Stop>> {};

TEST_P(BlockedOpen, StopsOnTheSignal) {
    SKIP_WHEN_EMULATED();
    const auto& [c, stop] = GetParam();
    TempDir dir;
    dir.write("in.uu", "begin 644 t.bin\n#86)CF\n``\nend\nsize 3\n");
    dir.write("abc.txt", "abc");
    ASSERT_EQ(mkfifo((dir / "f").c_str(), 0600), 0);
    Session run(dir, c.script);
    run.wait_opening();
    run.send(stop.signal);
    const auto r = run.finish();
    e2e::expect_outcome(r, "", "***Break\n", 20);
    EXPECT_TRUE(fs::is_fifo(dir / "f"));
    fs::remove(dir / "f");
    EXPECT_EQ(dir.files(),
              (Files{{"in.uu", "begin 644 t.bin\n#86)CF\n``\nend\nsize 3\n"}, {"abc.txt", "abc"}}));
}

const OpeningCase openings[] = {
    {"decode_to_fifo", "exec $T in.uu TO f"},
    {"decode_stdin_to_fifo", "exec $T TO f < in.uu"},
    {"encode_to_fifo", "exec $T abc.txt A TO f"},
};

INSTANTIATE_TEST_SUITE_P(Fifos, BlockedOpen,
                         testing::Combine(testing::ValuesIn(openings), testing::ValuesIn(stops)),
                         [](const auto& p) { return pair_name(p.param); });

// ---------------------------------------------------------------------------
// SIGPIPE keeps its default: a reader that goes away ends the run by the
// signal, with no message.

struct PipeCase {
    const char* label;
    std::string args;
};

class ReaderGone : public testing::TestWithParam<PipeCase> {};

TEST_P(ReaderGone, EndsTheRunBySigpipe) {
    TempDir dir;
    dir.write("big.bin", std::string(big_lines * 45, 'x'));
    dir.write("big.uu", "begin 644 big.out\n" + repeat(x45_line, big_lines) + "``\nend\n");
    const auto r =
        run_shell(dir, "$T " + GetParam().args + " | head -c 10 > got; exit ${PIPESTATUS[0]}");
    e2e::expect_outcome(r, "", "", 128 + SIGPIPE);
    EXPECT_EQ(dir.read("got").size(), 10u);
}

INSTANTIATE_TEST_SUITE_P(Pipes, ReaderGone,
                         testing::Values(PipeCase{"decode_to_stdout", "big.uu TO /dev/stdout"},
                                         PipeCase{"encode_to_stdout", "big.bin A"},
                                         PipeCase{"encode_to_stdout_typed",
                                                  "big.bin A TO /dev/stdout"}),
                         test::by_label);

// ---------------------------------------------------------------------------
// The `?` prompt: a signal while it waits for the line.

struct PromptStallCase {
    const char* label;
    std::string fed; // part of a line
};

using PromptStallParam = std::tuple<PromptStallCase, Stop>;

class PromptWaiting : public testing::TestWithParam<PromptStallParam> {};

TEST_P(PromptWaiting, StopsOnTheSignal) {
    SKIP_WHEN_EMULATED();
    const auto& [c, stop] = GetParam();
    TempDir dir;
    dir.write("abc.txt", "abc");
    Session run(dir, "exec $T '?'");
    if (c.fed.empty()) {
        run.wait_reading(0);
    } else {
        run.feed(c.fed);
    }
    run.send(stop.signal);
    const auto r = run.finish();
    e2e::expect_outcome(r, prompt, "***Break\n", 20);
    EXPECT_EQ(dir.files(), (Files{{"abc.txt", "abc"}}));
}

const PromptStallCase prompt_stalls[] = {
    {"before_any_byte", ""},
    {"inside_the_line", "abc.txt A TO x.uu"},
};

INSTANTIATE_TEST_SUITE_P(Prompt, PromptWaiting,
                         testing::Combine(testing::ValuesIn(prompt_stalls),
                                          testing::ValuesIn(stops)),
                         [](const auto& p) { return pair_name(p.param); });

// The prompt's line is at most 4096 bytes before its line feed; a longer
// one is refused without reading on, and what follows it is left unread.
struct PromptLineCase {
    const char* label;
    std::string input; // on standard input, a regular file
    std::string out;   // after the prompt; cat prints what the binary left
    int status;
};

class PromptLine : public testing::TestWithParam<PromptLineCase> {};

TEST_P(PromptLine, IsReadUpTo4096Bytes) {
    const auto& c = GetParam();
    TempDir dir;
    dir.write("abc.txt", "abc");
    dir.write("line.txt", c.input);
    const auto r = run_shell(dir, "{ $T '?'; s=$?; cat; exit $s; } < line.txt");
    e2e::expect_outcome(r, prompt + c.out, "", c.status);
}

// "abc.txt A" padded with spaces to `length` bytes.
std::string padded_line(std::size_t length) {
    std::string line = "abc.txt A";
    line.resize(length, ' ');
    return line;
}
const std::string encoded_abc = "\nbegin 644 abc.txt\n#86)CF\n``\nend\nsize 3\n";

INSTANTIATE_TEST_SUITE_P(
    Lengths, PromptLine,
    testing::Values(
        PromptLineCase{"line_of_4095", padded_line(4095) + "\nREST", encoded_abc + "REST", 0},
        PromptLineCase{"line_of_4096", padded_line(4096) + "\nREST", encoded_abc + "REST", 0},
        PromptLineCase{"line_of_4096_crlf_is_4097", padded_line(4096) + "\r\nREST",
                       command_line + "\nREST", 10},
        PromptLineCase{"line_of_4097", padded_line(4097) + "\nREST", command_line + "\nREST", 10},
        PromptLineCase{"line_of_4097_without_line_feed", padded_line(4097), command_line, 10},
        PromptLineCase{"line_of_5000", padded_line(5000) + "\nREST",
                       command_line + std::string(903, ' ') + "\nREST", 10}),
    test::by_label);

TEST(PromptLine, EndlessInputWithoutLineFeedIsRefusedAtOnce) {
    TempDir dir;
    const auto r = run_shell(dir, "exec $T '?' < /dev/zero");
    e2e::expect_outcome(r, prompt + command_line, "", 10);
}

} // namespace
