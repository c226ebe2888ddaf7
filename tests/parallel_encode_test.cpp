// Encoding a regular file on several threads: the text is byte for byte
// what one thread writes, for sizes around every slice, chunk and line
// boundary, into a file at any offset, into an appending file and a pipe
// (which one thread writes), for files that grow or shrink while they are
// read, and when a read or a write fails. The files that change are read
// through a seam, a positional input whose ends the test sets, so that
// every run is the same whatever the threads' timing.
#include "changing_file.hpp"
#include "e2e_support.hpp"
#include "encode_run.hpp"
#include "test_support.hpp"

#include <tarnwick/encoder.hpp>

#include <gtest/gtest.h>

#include <atomic>

#include <fcntl.h>
#include <unistd.h>

namespace tarnwick {
namespace {

using e2e::run_shell;
using e2e::run_tool;
using e2e::TempDir;
using test::random_bytes;

std::span<const std::uint8_t> bytes_of(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

constexpr std::size_t slice = std::size_t{slice_lines} * 45;
constexpr std::size_t chunk = chunk_lines * 45;

struct SizeCase {
    std::size_t size;
    const char* format_keyword; // "" for tarnwick's own
    Format format;
};

std::string size_case_name(const testing::TestParamInfo<SizeCase>& row) {
    const std::string kind = *row.param.format_keyword ? row.param.format_keyword : "own";
    return kind + "_" + std::to_string(row.param.size);
}

class AroundBoundaries : public testing::TestWithParam<SizeCase> {};

TEST_P(AroundBoundaries, ThreeThreadsWriteTheTextOfOne) {
    const SizeCase& c = GetParam();
    TempDir dir;
    const std::string bytes = random_bytes(c.size, c.size);
    dir.write("in.bin", bytes);
    std::vector<std::string> items = {"in.bin", "A", "TO", "out.txt", "THREADS=3"};
    if (*c.format_keyword) items.emplace_back(c.format_keyword);
    const auto r = run_tool(dir, items);
    e2e::expect_outcome(r, "", "", 0);
    EXPECT_TRUE(dir.read("out.txt") == encode("in.bin", 0644, bytes_of(bytes), c.format));
}

std::vector<SizeCase> size_cases() {
    std::vector<SizeCase> cases;
    for (const std::size_t size :
         {slice - 1, slice, slice + 1, slice + 44, slice + 45, slice + 46, slice + chunk - 1,
          slice + chunk, slice + chunk + 1, 2 * slice - 45, 2 * slice - 1, 2 * slice, 2 * slice + 1,
          3 * slice + 90, 5 * slice + 3 * chunk + 7})
        cases.push_back({size, "", Format::tarnwick});
    for (const std::size_t size : {slice + 1, 2 * slice, 3 * slice + 44})
        cases.push_back({size, "CLASSIC", Format::classic});
    for (const std::size_t size : {slice + 2, 2 * slice, 3 * slice + 44})
        cases.push_back({size, "BASE64", Format::base64});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Sizes, AroundBoundaries, testing::ValuesIn(size_cases()), size_case_name);

// Standard input that is a file read part way, into standard output that
// is a file written part way: the text goes after what is there, and the
// input is left at its end, as one thread leaves it.
TEST(ParallelEncode, ReadsAndWritesOnFromTheOffsetsItFinds) {
    TempDir dir;
    const std::string bytes = random_bytes(3 * slice + 50, 5);
    dir.write("in.bin", bytes);
    const auto r =
        run_shell(dir, "{ dd bs=100 count=1 of=/dev/null status=none; printf 'before'; "
                       "$T A NAME x THREADS=3; printf 'after'; cat; } < in.bin > out.txt");
    e2e::expect_outcome(r, "", "", 0);
    EXPECT_TRUE(dir.read("out.txt") ==
                "before" + encode("x", 0644, bytes_of(std::string_view(bytes).substr(100))) +
                    "after");
}

// Outputs that take their text in order only: an appending file (whose
// writes all go to its end, whatever offset they name) and a pipe. One
// thread writes them, after what the file holds.
TEST(ParallelEncode, AppendingFilesAndPipesTakeTheTextInOrder) {
    TempDir dir;
    const std::string bytes = random_bytes(3 * slice + 50, 6);
    dir.write("in.bin", bytes);
    dir.write("appended.txt", "before");
    const auto r = run_shell(dir, "$T in.bin A THREADS=3 >> appended.txt && "
                                  "$T in.bin A THREADS=3 | cat > piped.txt");
    e2e::expect_outcome(r, "", "", 0);
    const std::string text = encode("in.bin", 0644, bytes_of(bytes));
    EXPECT_TRUE(dir.read("appended.txt") == "before" + text);
    EXPECT_TRUE(dir.read("piped.txt") == text);
}

// A file-size limit stops the writes, inside the first slice's text or
// far into the text, where the threads write on past it: the bytes kept,
// the messages and the status are those of one thread.
TEST(ParallelEncode, AWriteErrorKeepsWhatOneThreadKeeps) {
    const std::string bytes = random_bytes(6 * slice, 6);
    for (const std::size_t limit_kib : {std::size_t{600}, std::size_t{9000}}) {
        const auto run = [&](const TempDir& dir, const std::string& threads) {
            dir.write("in.bin", bytes);
            return run_shell(dir, "trap '' XFSZ; ulimit -f " + std::to_string(limit_kib) +
                                      "; exec $T in.bin A TO out.txt THREADS=" + threads);
        };
        TempDir one_dir, three_dir;
        const auto one = run(one_dir, "1");
        const auto three = run(three_dir, "3");
        e2e::expect_outcome(three, one.out, one.err, one.status);
        EXPECT_EQ(one.status, 20);
        EXPECT_EQ(three_dir.read("out.txt").size(), limit_kib * 1024);
        EXPECT_TRUE(three_dir.read("out.txt") == one_dir.read("out.txt")) << limit_kib;
    }
}

using test::ChangingFile;

struct Encoded {
    Status status;
    std::string text;
    std::int64_t end;
};

// Encodes the file, whose size the run is told is `size_seen`, on three
// threads into a file; the text written and where reading ended.
Encoded encode_changing(ChangingFile& file, std::int64_t size_seen) {
    TempDir dir;
    const int fd = ::open((dir / "out.txt").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    Encoder encoder = *Encoder::create("in.bin", 0644);
    Writer out(fd);
    out.put(encoder.header());
    std::int64_t end = -1;
    const Status status =
        encode_positional(file, 0, size_seen, "in.bin", encoder, 3, out, fd, "out.txt", &end);
    return {status, dir.read("out.txt"), end};
}

std::string encode_prefix(const std::string& bytes, std::size_t n) {
    return encode("in.bin", 0644, bytes_of(std::string_view(bytes).substr(0, n)));
}

// Grown between the size probe and the end: read on to the new end, by
// one thread, from where the whole lines of the size seen ended.
TEST(ParallelEncode, AFileThatGrowsIsReadToItsNewEnd) {
    for (const std::size_t seen : {2 * slice, 2 * slice + 44, 3 * slice + 1}) {
        const std::string bytes = random_bytes(seen + 1000, seen);
        ChangingFile file(bytes, bytes.size());
        const Encoded e = encode_changing(file, static_cast<std::int64_t>(seen));
        EXPECT_EQ(e.status, Status::ok) << seen;
        EXPECT_TRUE(e.text == encode_prefix(bytes, bytes.size())) << seen;
        EXPECT_EQ(e.end, static_cast<std::int64_t>(bytes.size()));
    }
}

// Shrunk after the probe, to inside any slice or chunk, on a line boundary
// or not, in the first line of a slice: the text of the bytes there are,
// as one thread reading to the end writes it.
TEST(ParallelEncode, AFileThatShrinksEndsWhereItsReadsEnd) {
    const std::size_t seen = 4 * slice + 10;
    const std::string bytes = random_bytes(seen, 8);
    for (const std::size_t end :
         {std::size_t{0}, std::size_t{44}, chunk, chunk + 1, slice - 1, slice, slice + 1,
          slice + 45, slice + 46, 2 * slice + 46, 3 * slice + chunk - 1, 4 * slice - 1}) {
        ChangingFile file(bytes, end);
        const Encoded e = encode_changing(file, static_cast<std::int64_t>(seen));
        EXPECT_EQ(e.status, Status::ok) << end;
        EXPECT_TRUE(e.text == encode_prefix(bytes, end)) << end;
        EXPECT_EQ(e.end, static_cast<std::int64_t>(end));
    }
}

// Shrunk after the threads have read every chunk (one read each), before
// the last line is read again for the filler of a short line: the file
// ends after the lines read, as a read on would find.
TEST(ParallelEncode, AFileThatShrinksAfterTheThreadsReadItEndsAfterTheirLines) {
    const std::size_t seen = 2 * slice + 10;
    const std::size_t lines_bytes = seen / 45 * 45;
    const std::string bytes = random_bytes(seen, 10);
    for (const std::size_t shrunk_end : {std::size_t{0}, lines_bytes - 1}) {
        ChangingFile file(bytes, bytes.size());
        file.reads_before_shrink = (lines_bytes + chunk - 1) / chunk;
        file.shrunk_end = shrunk_end;
        const Encoded e = encode_changing(file, static_cast<std::int64_t>(seen));
        EXPECT_EQ(e.status, Status::ok) << shrunk_end;
        EXPECT_TRUE(e.text == encode_prefix(bytes, lines_bytes)) << shrunk_end;
        EXPECT_EQ(e.end, static_cast<std::int64_t>(lines_bytes));
    }
}

// A read that fails, to the end of the file or in a bad stretch of one
// chunk, after which the threads read and write on: the whole lines read
// before it are written, nothing after them, no end lines, the run failed.
TEST(ParallelEncode, AReadErrorKeepsTheLinesReadBeforeIt) {
    const std::string bytes = random_bytes(5 * slice, 9);
    for (const std::size_t fails_to : {SIZE_MAX, std::size_t{1}}) {
        for (const std::size_t fails_at :
             {std::size_t{0}, chunk + 3, slice + 50, 3 * slice, 5 * slice - 1}) {
            ChangingFile file(bytes, bytes.size());
            file.fails_at = fails_at;
            file.fails_to = fails_to == SIZE_MAX ? SIZE_MAX : (fails_at / chunk + 1) * chunk;
            const Encoded e = encode_changing(file, static_cast<std::int64_t>(bytes.size()));
            EXPECT_EQ(e.status, Status::failed) << fails_at;
            Encoder encoder = *Encoder::create("in.bin", 0644);
            std::string expected(encoder.header());
            std::string lines(Encoder::max_text(fails_at), '\0');
            lines.resize(
                encoder.feed(bytes_of(bytes).first(fails_at), std::span<char>(lines)).written);
            EXPECT_TRUE(e.text == expected + lines) << fails_at << " to " << file.fails_to;
        }
    }
}

} // namespace
} // namespace tarnwick
