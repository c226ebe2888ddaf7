// The buffered writer on real files: to a regular file a thread writes
// beside the caller once the first few buffers are written. Every byte lands in order
// over many buffers, flush() returns only once everything committed is in
// the file, and the first failed write is kept: nothing after it is
// written, and flush() and close() say so. The checksum it keeps is that
// of the file's bytes, whoever wrote them.
#include "e2e_support.hpp"
#include "platform/writer.hpp"
#include "test_support.hpp"

#include <tarnwick/repair.hpp>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

using e2e::TempDir;
using tarnwick::Writer;
namespace fs = std::filesystem;
constexpr std::size_t buffer = Writer::capacity;

int create(const TempDir& dir, const std::string& name, int flags = 0) {
    return open((dir / name).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0644);
}

// Commits `bytes` through room(): pieces of the sizes in `asks` (asked for
// in turn, over and over), each filled as far as the room given allows.
void commit_in_pieces(Writer& out, std::string_view bytes, const std::vector<std::size_t>& asks) {
    for (std::size_t i = 0; !bytes.empty(); ++i) {
        const std::size_t ask = std::min(asks[i % asks.size()], bytes.size());
        const auto room = out.room(ask);
        ASSERT_GE(room.size(), std::min(ask, buffer));
        const std::size_t n = std::min(room.size(), ask);
        std::copy_n(bytes.data(), n, room.data());
        out.commit(n);
        bytes.remove_prefix(n);
    }
}

struct OrderCase {
    const char* label;
    std::size_t bytes;
    std::vector<std::size_t> asks; // the sizes that room() is asked for, in turn
    int flags;                     // the output file's opening flags, beyond O_WRONLY | O_CREAT
};

class WriterOrder : public testing::TestWithParam<OrderCase> {};

// Around every buffer boundary, in pieces that end anywhere within a
// buffer, with flushes between: the file holds exactly the bytes, and
// after each flush everything committed before it.
TEST_P(WriterOrder, EveryByteInOrderAndFlushWaitsForIt) {
    const auto& c = GetParam();
    TempDir dir;
    const std::string bytes = test::random_bytes(c.bytes, c.bytes);
    const int fd = create(dir, "out", c.flags);
    ASSERT_GE(fd, 0);
    Writer out(fd);
    const std::size_t half = bytes.size() / 2;
    commit_in_pieces(out, std::string_view(bytes).substr(0, half), c.asks);
    ASSERT_TRUE(out.flush());
    EXPECT_TRUE(test::same_bytes(dir.read("out"), std::string_view(bytes).substr(0, half)));
    commit_in_pieces(out, std::string_view(bytes).substr(half), c.asks);
    ASSERT_TRUE(out.flush());
    EXPECT_TRUE(test::same_bytes(dir.read("out"), bytes));
    EXPECT_TRUE(out.close());
    EXPECT_EQ(fcntl(fd, F_GETFD), -1) << "close() leaves the descriptor open";
    EXPECT_TRUE(test::same_bytes(dir.read("out"), bytes));
}

std::uint32_t crc_of(std::string_view bytes) {
    return tarnwick::file_crc32(
        {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

std::uint32_t crc_of_chars(std::span<const char> bytes, std::uint32_t crc) {
    return tarnwick::file_crc32({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()},
                                crc);
}
constexpr tarnwick::ChecksumRule crc_rule{crc_of_chars, tarnwick::file_crc32_combine};

// The sum kept as the writer writes, by the caller and by its thread
// (each buffer summed by one or the other, as they keep up with each
// other, and joined in order), across a flush that ends the thread and one
// that starts it again: that of the bytes in the file.
TEST_P(WriterOrder, SumsEveryByteAsWritten) {
    const auto& c = GetParam();
    TempDir dir;
    const std::string bytes = test::random_bytes(c.bytes, c.bytes + 1);
    const int fd = create(dir, "out", c.flags);
    ASSERT_GE(fd, 0);
    Writer out(fd, crc_rule);
    const std::size_t half = bytes.size() / 2;
    commit_in_pieces(out, std::string_view(bytes).substr(0, half), c.asks);
    const auto first_half = out.written_sum(); // everything committed is in the file now
    EXPECT_EQ(first_half, crc_of(dir.read("out")));
    commit_in_pieces(out, std::string_view(bytes).substr(half), c.asks);
    const auto whole = out.written_sum();
    EXPECT_EQ(whole, crc_of(dir.read("out")));
    EXPECT_EQ(whole, crc_of(bytes));
    EXPECT_TRUE(out.close());
}

const std::vector<std::size_t> line_asks = {45};
// Sizes that fall short of, meet and pass the free room, larger than the buffer too.
const std::vector<std::size_t> mixed_asks = {1, 62, 4096, buffer - 1, 7, buffer, 300000, 3};

INSTANTIATE_TEST_SUITE_P(
    Sizes, WriterOrder,
    testing::Values(OrderCase{"nothing", 0, line_asks, 0}, OrderCase{"one_byte", 1, line_asks, 0},
                    OrderCase{"two_buffers_less_one", 2 * buffer - 1, line_asks, 0},
                    OrderCase{"two_buffers", 2 * buffer, line_asks, 0},
                    OrderCase{"two_buffers_and_one", 2 * buffer + 1, line_asks, 0},
                    OrderCase{"the_ring_and_one", 8 * buffer + 1, line_asks, 0},
                    OrderCase{"many_buffers_in_lines", 40 * buffer + 12345, line_asks, 0},
                    OrderCase{"many_buffers_mixed", 40 * buffer + 777, mixed_asks, 0},
                    OrderCase{"appended_file", 20 * buffer + 5, mixed_asks, O_APPEND}),
    test::by_label);

TEST(Writer, PutGoesInOrderWithCommittedBytes) {
    TempDir dir;
    const int fd = create(dir, "out");
    ASSERT_GE(fd, 0);
    Writer out(fd);
    std::string want;
    for (std::size_t i = 0; i < 3000; ++i) {
        const std::string text = "header " + std::to_string(i) + "\n";
        out.put(text);
        want += text;
        const std::string block = test::random_bytes(1000 + i, i);
        commit_in_pieces(out, block, {block.size()});
        want += block;
    }
    EXPECT_TRUE(out.close());
    EXPECT_TRUE(test::same_bytes(dir.read("out"), want));
}

// Lowers the limit on file sizes for the test, so that a write past it
// fails with EFBIG (SIGXFSZ ignored); raise() puts the old limit back.
class SizeLimit {
  public:
    explicit SizeLimit(rlim_t bytes) {
        std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &old_);
        rlimit lowered = old_;
        lowered.rlim_cur = bytes;
        ok_ = setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }
    ~SizeLimit() { raise(); }
    SizeLimit(const SizeLimit&) = delete;
    SizeLimit& operator=(const SizeLimit&) = delete;
    bool ok() const { return ok_; }
    void raise() { setrlimit(RLIMIT_FSIZE, &old_); }

  private:
    rlimit old_{};
    bool ok_ = false;
};

struct FailureCase {
    const char* label;
    std::size_t limit; // where writes start to fail
};

class WriterFailure : public testing::TestWithParam<FailureCase> {};

// The write that passes the limit fails: the file keeps what was written
// up to it and failed() holds from then on. Five buffers past the limit
// the failed write has certainly been made (the ring holds four); the
// limit is lifted while a thread may still be writing, and no byte
// committed after the failure is written; flush() and close() fail.
TEST_P(WriterFailure, FirstErrorIsKeptAndNothingAfterItIsWritten) {
    const auto& c = GetParam();
    TempDir dir;
    const std::string bytes = test::random_bytes(c.limit + 5 * buffer, 7);
    const int fd = create(dir, "out");
    ASSERT_GE(fd, 0);
    Writer out(fd);
    SizeLimit limit(c.limit);
    ASSERT_TRUE(limit.ok());
    commit_in_pieces(out, bytes, {45});
    EXPECT_TRUE(out.failed());
    limit.raise();
    commit_in_pieces(out, bytes, {buffer});
    EXPECT_FALSE(out.flush());
    EXPECT_TRUE(out.failed());
    EXPECT_FALSE(out.close());
    const std::string got = dir.read("out");
    EXPECT_EQ(got.size(), c.limit);
    EXPECT_TRUE(test::same_bytes(got, std::string_view(bytes).substr(0, c.limit)));
}

// No sum is told once a write has failed: it would not be the file's.
TEST_P(WriterFailure, TellsNoSumAfterAFailedWrite) {
    const auto& c = GetParam();
    TempDir dir;
    const int fd = create(dir, "out");
    ASSERT_GE(fd, 0);
    Writer out(fd, crc_rule);
    SizeLimit limit(c.limit);
    ASSERT_TRUE(limit.ok());
    commit_in_pieces(out, test::random_bytes(c.limit + 5 * buffer, 8), {45});
    EXPECT_EQ(out.written_sum(), std::nullopt);
    limit.raise();
    EXPECT_FALSE(out.close());
}

INSTANTIATE_TEST_SUITE_P(Points, WriterFailure,
                         testing::Values(FailureCase{"within_the_first_buffer", 1000},
                                         FailureCase{"at_a_buffer_boundary", 2 * buffer},
                                         FailureCase{"where_the_thread_starts", 4 * buffer},
                                         FailureCase{"at_a_boundary_in_the_ring", 7 * buffer},
                                         FailureCase{"deep_in_the_ring", 11 * buffer + 12345}),
                         test::by_label);

// A failure in the last buffers, which only flush() writes out (and waits for).
TEST(Writer, FlushReportsAFailureOfTheLastBuffers) {
    TempDir dir;
    const std::string bytes = test::random_bytes(9 * buffer + 200, 9);
    const int fd = create(dir, "out");
    ASSERT_GE(fd, 0);
    Writer out(fd);
    SizeLimit limit(9 * buffer + 100);
    ASSERT_TRUE(limit.ok());
    commit_in_pieces(out, bytes, {45});
    EXPECT_FALSE(out.flush());
    EXPECT_TRUE(out.failed());
    EXPECT_FALSE(out.close());
    EXPECT_EQ(dir.read("out").size(), 9 * buffer + 100);
}

// A descriptor that takes no write: the first write fails, and failed()
// tells it once the writes have been made.
TEST(Writer, ADescriptorThatTakesNoWriteFailsOnce) {
    TempDir dir;
    dir.write("ro", "");
    const int fd = open((dir / "ro").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    Writer out(fd);
    commit_in_pieces(out, std::string(10 * buffer, 'x'), {45});
    EXPECT_FALSE(out.flush());
    EXPECT_TRUE(out.failed());
    EXPECT_FALSE(out.close());
}

// Standard descriptors stay open: the writer writes to them and leaves them.
TEST(Writer, CloseLeavesAStandardDescriptorOpen) {
    TempDir dir;
    const int saved = dup(STDOUT_FILENO);
    ASSERT_GE(saved, 0);
    const int fd = create(dir, "out");
    ASSERT_EQ(dup2(fd, STDOUT_FILENO), STDOUT_FILENO);
    close(fd);
    const std::string bytes = test::random_bytes(5 * buffer + 3, 3);
    {
        Writer out(STDOUT_FILENO);
        commit_in_pieces(out, bytes, {45});
        EXPECT_TRUE(out.close());
    }
    EXPECT_NE(fcntl(STDOUT_FILENO, F_GETFD), -1);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    EXPECT_TRUE(test::same_bytes(dir.read("out"), bytes));
}

} // namespace
