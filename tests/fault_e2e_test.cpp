// Faults and hostile input through the real binary: read and write errors,
// breaks, and inputs built to exhaust memory, descriptors or patience.
#include "e2e_support.hpp"
#include "test_support.hpp"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

using e2e::rss_bound_kib;
using e2e::run_shell;
using e2e::run_tool;
using e2e::TempDir;
using test::PrintTo;
namespace fs = std::filesystem;

// A full data line of 45 zero bytes.
std::string zero_line() {
    // The M is the length character, 32 + 45 = 77. The 45 bytes take 60 characters of data, and
    // the 61st is a checksum, the sum of the bytes modulo 64. With zero bytes all of these are 0,
    // written as a backtick.
    return std::string("M").append(61, '`').append("\n");
}

TEST(Faults, ReadErrorWhileDecoding) {
    TempDir dir;
    // Opening this file succeeds, but its first read is at address 0, which is not mapped, so the
    // failure comes from the read and not from the open.
    const auto r = run_tool(dir, {"/proc/self/mem"});
    e2e::expect_outcome(r, "", "ERROR: error reading /proc/self/mem\n", 20);
}

// Feeds `file` and then stalls, sends a break to the binary and waits for it.
std::string break_after(const std::string& file, const std::string& args) {
    // The feeder keeps the FIFO's write end open after cat is done, so the binary blocks in a read
    // instead of seeing the end of its input. With exec, sleep takes over the subshell's process,
    // so killing $feeder ends the sleep too. The half second lets the binary take in the file
    // before the signal. The status has to be saved right after wait, as the kill that follows
    // would overwrite $?.
    return "mkfifo feed; (cat " + file + "; exec sleep 10) > feed & feeder=$!; $T " + args +
           " < feed & pid=$!; sleep 0.5; kill -INT $pid; wait $pid; status=$?; kill $feeder; "
           "exit $status";
}

TEST(Faults, BreakDuringEncodeWritesOutWhatWasEncoded) {
    TempDir dir;
    // 100 full lines and 7 bytes that do not fill another. The 7 bytes are at hand when the break
    // comes, but only a full line is encoded while more input may follow.
    dir.write("zeros", std::string(100 * 45 + 7, '\0'));
    const auto r = run_shell(dir, break_after("zeros", "/dev/stdin A TO zeros.uu"));
    EXPECT_EQ(r.err, "***Break\n");
    EXPECT_EQ(r.status, 20);
    // The section is named after the last part of /dev/stdin. No closing lines are expected after
    // the data: a break leaves the section open, and the 7 spare bytes are left out.
    std::string expected = "\nbegin 644 stdin\n";
    for (int i = 0; i < 100; ++i)
        expected += zero_line();
    EXPECT_EQ(dir.read("zeros.uu"), expected);
}

TEST(Faults, BreakDuringDecodeKeepsEveryDecodedByte) {
    TempDir dir;
    // Three full lines and a short one arrive; then the input stalls.
    const std::string full = zero_line();
    // The short line holds 3 bytes: # is 32 + 3, the next four characters are "abc", and F is the
    // checksum, (97 + 98 + 99) % 64 = 38 and 32 + 38 = 70.
    dir.write("part.txt", "begin 644 out.bin\n" + full + full + full + "#86)CF\n");
    const auto r = run_shell(dir, break_after("part.txt", ""));
    EXPECT_EQ(r.err, "***Break\n");
    EXPECT_EQ(r.status, 20);
    // Three lines of 45 bytes make 135, and the short line adds its 3. All 138 must reach the file
    // although no end line was seen.
    EXPECT_EQ(dir.read("out.bin"), std::string(135, '\0') + "abc");
}

TEST(Faults, BreakWhileOpeningASourceNobodyWritesTo) {
    TempDir dir;
    // Opening a FIFO for reading blocks until a writer opens it, so the signal finds the binary
    // inside the open itself. If that open were resumed after the signal, wait would not return.
    // As wait comes last, its status, the binary's own, becomes the shell's.
    const auto r = run_shell(dir, "mkfifo src; $T src A & pid=$!; sleep 0.5; kill -INT $pid; "
                                  "wait $pid");
    e2e::expect_outcome(r, "", "***Break\n", 20);
}

TEST(Faults, FileSizeLimitWhileDecodingIsAWriteError) {
    TempDir dir;
    dir.write("big", std::string(200000, 'x'));
    ASSERT_EQ(run_tool(dir, {"big", "A", "TO", "big.txt"}).status, 0);
    // The decoder takes the output name from the begin line, which is big again. With the source
    // gone, the file measured below is one that the limited run made.
    fs::remove(dir / "big");
    // The ignored signal is inherited across exec, so the write past the limit returns EFBIG
    // instead of ending the process. The limit counts units of 1024 bytes and applies to writing:
    // big.txt, itself larger than 64 KiB, is made before it is set and can still be read.
    const auto r = run_shell(dir, "trap '' XFSZ; ulimit -f 64; exec $T big.txt");
    EXPECT_EQ(r.err, "ERROR: error writing to big\ntarnwick: big: File too large\n" +
                         test::not_whole(1, {"big (stopped)"}));
    EXPECT_EQ(r.status, 20);
    // The write that crosses the limit is cut short at it, and the next one fails, so the file
    // holds exactly 65536 of the 200000 bytes.
    EXPECT_EQ(fs::file_size(dir / "big"), 64u * 1024u);
}

// Without `trap '' XFSZ`: the binary ignores the signal itself, so that the
// write past the limit fails with EFBIG and is reported.
struct SizeLimitCase {
    const char* label;
    std::string script;
    std::string err;
    // Also picks what the cut file is compared with: o.uu is held against the full encoding, any
    // other name against big.bin.
    std::string output;         // the file that stops at the limit
    std::size_t bytes = 200000; // of big.bin
    // Must stay below the size of the full output, or no write fails. With the defaults 16 * 1024
    // = 16384 is under 200000; the cases of 3 << 20 = 3145728 bytes stop at 2100 * 1024 = 2150400.
    unsigned limit_kib = 16;
};

class FileSizeLimit : public testing::TestWithParam<SizeLimitCase> {};

// Encodes big.bin once without a limit, for reference and as the input of the decoding cases, then
// runs the script under the limit. What was written must be a true prefix of the full output,
// ending exactly at the limit.
TEST_P(FileSizeLimit, IsAWriteErrorNotASignal) {
    const auto& c = GetParam();
    TempDir dir;
    dir.write("big.bin", test::random_bytes(c.bytes, 20));
    ASSERT_EQ(run_tool(dir, {"big.bin", "A", "TO", "big.uu"}).status, 0);
    const std::string encoded = dir.read("big.uu");
    // The limit is set inside the child shell and passes through exec to the binary; the test
    // process, which still has files to write, keeps its own.
    const auto r = run_shell(dir, "ulimit -f " + std::to_string(c.limit_kib) + "; " + c.script);
    e2e::expect_outcome(r, "", c.err, 20);
    // Any temporary that the conditional yields lives as long as this reference, so it is still
    // valid in the comparison below.
    const std::string& whole = c.output == "o.uu" ? encoded : dir.read("big.bin");
    const std::string got = dir.read(c.output);
    EXPECT_EQ(got.size(), c.limit_kib * 1024u);
    EXPECT_TRUE(test::same_bytes(got, whole.substr(0, got.size())));
}

// Encoding reports two lines, the error and the system's reason. Decoding adds the list of outputs
// that are not whole, and names standard output by the path it was given.
INSTANTIATE_TEST_SUITE_P(
    Modes, FileSizeLimit,
    testing::Values(
        SizeLimitCase{"encode_to_a_file", "exec $T big.bin A TO o.uu",
                      "ERROR: error writing to o.uu\ntarnwick: o.uu: File too large\n", "o.uu"},
        SizeLimitCase{"encode_to_standard_output", "exec $T big.bin A > o.uu",
                      "ERROR: error writing to stdout\n"
                      "tarnwick: stdout: File too large\n",
                      "o.uu"},
        SizeLimitCase{"decode_to_a_file", "exec $T big.uu TO o.bin",
                      "ERROR: error writing to o.bin\ntarnwick: o.bin: File too large\n" +
                          test::not_whole(1, {"o.bin (stopped)"}),
                      "o.bin"},
        SizeLimitCase{
            "decode_to_standard_output", "exec $T big.uu TO /dev/stdout > o.bin",
            "ERROR: error writing to /dev/stdout\ntarnwick: /dev/stdout: File too large\n" +
                test::not_whole(1, {"/dev/stdout (stopped)"}),
            "o.bin"},
        // Past several of the writer's buffers, which a thread writes.
        SizeLimitCase{"encode_many_buffers_to_a_file", "exec $T big.bin A TO o.uu",
                      "ERROR: error writing to o.uu\ntarnwick: o.uu: File too large\n", "o.uu",
                      3 << 20, 2100},
        SizeLimitCase{"decode_many_buffers_to_a_file", "exec $T big.uu TO o.bin",
                      "ERROR: error writing to o.bin\ntarnwick: o.bin: File too large\n" +
                          test::not_whole(1, {"o.bin (stopped)"}),
                      "o.bin", 3 << 20, 2100}),
    test::by_label);

// A read error that the binary meets while it sleeps in a read of its
// standard input (a terminal whose other side the test closes), after the
// given text; the output may fail to be written out after it.
struct ReadErrorCase {
    const char* label;
    std::string script;
    std::string fed;
    std::string err;
    // Compared with the whole directory, so an empty list means that the run may leave no file at
    // all, not even one named by the begin line.
    e2e::Files files; // everything left afterwards
};

class ReadErrorAtAPoint : public testing::TestWithParam<ReadErrorCase> {};

TEST_P(ReadErrorAtAPoint, IsSaidAndSoIsTheWriteError) {
    SKIP_WHEN_EMULATED();
    const auto& c = GetParam();
    TempDir dir;
    e2e::Session run(dir, c.script, e2e::Session::Input::failing_terminal);
    run.feed(c.fed);
    const auto r = run.finish();
    e2e::expect_outcome(r, "", c.err, 20);
    EXPECT_EQ(dir.files(), c.files);
}

// The line of two backticks is a data line of length 0 with checksum 0, which closes the data
// before the end line.
const std::string abc_uu = "begin 644 t.bin\n#86)CF\n``\nend\n";
const std::string abc_base64 = "begin-base64 644 t.bin\nYWJj\n====\n";
const std::string read_error = "ERROR: error reading stdin\n";
// 57 times 'q' on one base64 line of 76 characters.
const std::string q57_base64 = "begin-base64 644 t.bin\n" + test::repeat("cXFx", 19) + "\n====\n";
// Every write to /dev/full fails with ENOSPC. Small output is buffered, so this error shows up
// when the buffer is written out, after the read error.
const std::string full_error = "ERROR: error writing to /dev/full\n";

// A read error after a complete section still gives status 20, but the file is whole and is not
// listed as damaged. Where the output fails as well, both errors are expected, the read error
// first.
INSTANTIATE_TEST_SUITE_P(
    Points, ReadErrorAtAPoint,
    testing::Values(
        ReadErrorCase{"after_end_then_write_error",
                      "exec $T TO /dev/full",
                      abc_uu,
                      read_error + full_error + "tarnwick: /dev/full: No space left on device\n" +
                          test::not_whole(1, {"/dev/full (stopped)"}),
                      {}},
        ReadErrorCase{"after_terminator_then_write_error",
                      "exec $T TO /dev/full",
                      abc_base64,
                      read_error + full_error + "tarnwick: /dev/full: No space left on device\n" +
                          test::not_whole(1, {"/dev/full (stopped)"}),
                      {}},
        ReadErrorCase{"inside_the_data_then_write_error",
                      "exec $T TO /dev/full",
                      "begin 644 t.bin\n#86)CF\n",
                      read_error + full_error + "tarnwick: /dev/full: No space left on device\n" +
                          test::not_whole(1, {"/dev/full (stopped)"}),
                      {}},
        ReadErrorCase{"after_end", "exec $T", abc_uu, read_error, {{"t.bin", "abc"}}},
        ReadErrorCase{"after_terminator", "exec $T", abc_base64, read_error, {{"t.bin", "abc"}}},
        ReadErrorCase{"after_end_to_standard_output",
                      "exec $T TO /dev/stdout > got",
                      abc_uu,
                      read_error,
                      {{"got", "abc"}}},
        // After a line of 76 characters the reader reads ahead for the next
        // one, and meets the error before the lines it holds are decoded.
        ReadErrorCase{"ahead_of_a_size_line",
                      "exec $T",
                      q57_base64 + "size 57\n",
                      read_error,
                      {{"t.bin", std::string(57, 'q')}}},
        ReadErrorCase{"ahead_of_a_wrong_size_line",
                      "exec $T",
                      q57_base64 + "size 4\n",
                      read_error + "ERROR: file should have been 4 bytes long but was 57.\n" +
                          test::not_whole(1, {"t.bin (wrong size)"}),
                      {{"t.bin", std::string(57, 'q')}}},
        ReadErrorCase{"ahead_of_a_size_line_then_write_error",
                      "exec $T TO /dev/full",
                      q57_base64 + "size 57\n",
                      read_error + full_error + "tarnwick: /dev/full: No space left on device\n" +
                          test::not_whole(1, {"/dev/full (stopped)"}),
                      {}}),
    test::by_label);

TEST(Faults, ReadErrorThenWriteErrorWhileEncoding) {
    TempDir dir;
    // Nothing can be read from the source, yet the encoder still has output to write out, and that
    // fails in turn. Both errors must be reported, in this order.
    const auto r = run_tool(dir, {"/proc/self/mem", "A", "TO", "/dev/full"});
    e2e::expect_outcome(r, "",
                        "ERROR: error reading /proc/self/mem\nERROR: error writing to /dev/full\n"
                        "tarnwick: /dev/full: No space left on device\n",
                        20);
}

// A closed standard input is read as one that fails, never as an empty one.
struct ClosedInputCase {
    const char* label;
    std::string script;
    std::string out;
    std::string err;
    int status;
};

class ClosedStandardInput : public testing::TestWithParam<ClosedInputCase> {};

TEST_P(ClosedStandardInput, IsAReadError) {
    const auto& c = GetParam();
    TempDir dir;
    const auto r = run_shell(dir, c.script);
    e2e::expect_outcome(r, c.out, c.err, c.status);
    // Holds for the cases with a TO name as well: a run that cannot read its input must not create
    // x.uu or x.bin.
    EXPECT_EQ(dir.files(), e2e::Files{});
}

// Sources named by path fail at opening, with status 10 and a message on standard output; plain
// standard input fails at its first read, with status 20. The prompt is printed before that read,
// so it is still expected. The question mark is quoted to keep the shell from matching it against
// file names.
INSTANTIATE_TEST_SUITE_P(
    Runs, ClosedStandardInput,
    testing::Values(ClosedInputCase{"encode_dev_stdin", "exec $T /dev/stdin A <&-",
                                    "Unable to open source file!\n",
                                    "tarnwick: /dev/stdin: Is a directory\n", 10},
                    ClosedInputCase{"encode_dev_fd_0", "exec $T /dev/fd/0 A TO x.uu <&-",
                                    "Unable to open source file!\n",
                                    "tarnwick: /dev/fd/0: Is a directory\n", 10},
                    ClosedInputCase{"decode", "exec $T <&-", "", read_error, 20},
                    ClosedInputCase{"decode_to_a_file", "exec $T TO x.bin <&-", "", read_error, 20},
                    ClosedInputCase{"decode_dev_stdin", "exec $T /dev/stdin <&-",
                                    "Unable to open source file!\n",
                                    "tarnwick: /dev/stdin: Is a directory\n", 10},
                    ClosedInputCase{"prompt", "exec $T '?' <&-", test::prompt, read_error, 20}),
    test::by_label);

struct HostileCase {
    const char* label;
    std::string script; // writes the input to standard output
    std::string err;
    int status;
};

class Hostile : public testing::TestWithParam<HostileCase> {};

TEST_P(Hostile, StaysBoundedAndSaysWhatHappened) {
    const auto& c = GetParam();
    TempDir dir;
    fs::create_directory(dir / "out");
    std::string script = "(";
    // The parentheses send the output of all the script's commands into one pipe. A pipeline's
    // status is that of its last command, here the binary, so a writer cut off early does not
    // count.
    script.append(c.script).append(") | $T TO out/");
    const auto r = run_shell(dir, script);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, c.status);
    EXPECT_LT(r.max_rss_kib, rss_bound_kib);
}

// The sizes of 40 digits do not fit in 64 bits, whose largest value has 20 digits. The message
// must repeat them digit for digit, so a wrapped or clamped number would fail the case.
INSTANTIATE_TEST_SUITE_P(
    Inputs, Hostile,
    testing::Values(
        HostileCase{"one_line_of_1GiB", "head -c 1G /dev/zero | tr '\\0' a",
                    "ERROR: no `begin' line!\n", 20},
        HostileCase{"million_empty_lines_between_sections",
                    "printf 'begin 644 a\\n#86)CF\\n``\\nend\\nsize 3\\n'; "
                    "head -c 1000000 /dev/zero | tr '\\0' '\\n'; "
                    "printf 'begin 644 b\\n``\\nend\\nsize 0\\n'",
                    "", 0},
        // A line of NULs reads as empty; as no end line follows it, it is
        // other text, and "``" and the end line end the section.
        HostileCase{"nul_line_is_other_text", "printf 'begin 644 z\\n\\0\\0\\0\\n``\\nend\\n'", "",
                    0},
        HostileCase{
            "size_of_40_digits",
            "printf 'begin 644 a\\n#86)CF\\n``\\nend\\n"
            "size 1234567890123456789012345678901234567890\\n'",
            "ERROR: file should have been 1234567890123456789012345678901234567890 bytes long "
            "but was 3.\n" +
                test::not_whole(1, {"out/a (wrong size)"}),
            20},
        HostileCase{"negative_size_of_40_digits",
                    "printf 'begin 644 a\\n#86)CF\\n``\\nend\\n"
                    "size -1234567890123456789012345678901234567890\\n'",
                    "ERROR: file should have been -1234567890123456789012345678901234567890 bytes "
                    "long but was 3.\n" +
                        test::not_whole(1, {"out/a (wrong size)"}),
                    20}),
    test::by_label);

// The parametrized tests register as Inputs/Hostile, so plain tests under Hostile form a suite of
// their own and do not break the rule that one suite has one fixture class.
TEST(Hostile, BeginLineWithATenMegabyteName) {
    TempDir dir;
    const auto r = run_shell(dir, "(printf 'begin 644 '; head -c 10M /dev/zero | tr '\\0' n; "
                                  "printf '\\n``\\nend\\n') | $T 2>/dev/null");
    // Read whole in bounded memory, and refused as longer than 4096 bytes.
    EXPECT_EQ(r.status, 20);
    EXPECT_LT(r.max_rss_kib, rss_bound_kib);
    // A default-constructed iterator marks the end, so the distance is the number of entries: the
    // refused section must leave nothing behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 0);
}

// A FIFO that nobody reads, under the name of a section: refused, not waited for.
TEST(Hostile, SectionNamedLikeAFifo) {
    TempDir dir;
    // A plain open of a FIFO for writing waits until a reader comes. None does here, so a decoder
    // that waited would hang this run instead of reporting the file.
    const auto r = run_shell(dir, "mkfifo f.bin; printf 'begin 644 f.bin\\n``\\nend\\n' | $T");
    EXPECT_EQ(r.err, "ERROR: can't open output file f.bin\n" +
                         test::not_whole(1, {"f.bin (not written)"}));
    EXPECT_EQ(r.status, 20);
}

TEST(Hostile, TenThousandSectionsWithFewDescriptors) {
    TempDir dir;
    fs::create_directory(dir / "out");
    // The limit is set after all.txt is written and holds for the binary alone. With 0, 1 and 2
    // taken, 13 descriptors are left, so keeping even one open per section would fail within the
    // first few of the 10000.
    const auto r = run_shell(
        dir, "for i in $(seq 10000); do printf 'begin 644 f%d\\n#86)CF\\n``\\nend\\nsize 3\\n' $i; "
             "done > all.txt; ulimit -n 16; $T all.txt TO out");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "out"), fs::directory_iterator()), 10000);
    // The last section is read back, to show that decoding was still sound at the end of the run.
    EXPECT_EQ(dir.read("out/f10000"), "abc");
}

} // namespace
