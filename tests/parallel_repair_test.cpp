// Repair lines of a regular file made on several threads: the text is byte
// for byte what one thread writes, for sizes around every block, group and
// line boundary, into a file (the text written in place) and a pipe (the
// text written by one thread beside the pieces); for files that grow or
// shrink while they are read and reads that fail, read through a seam
// whose ends the test sets; for blocks large enough to be cut into ranges
// of stripes, made in any order, which the decoder reads back and repairs.
#include "changing_file.hpp"
#include "codec/repair/repair_format.hpp"
#include "codec/repair/repair_lines.hpp"
#include "codec/repair/repair_pieces.hpp"
#include "e2e_support.hpp"
#include "encode_run.hpp"
#include "test_support.hpp"

#include <tarnwick/encoder.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <numeric>
#include <random>

#include <fcntl.h>
#include <unistd.h>

namespace tarnwick {
namespace {

using detail::repair_default_block_lines;
using e2e::run_tool;
using e2e::TempDir;
using test::random_bytes;

std::span<const std::uint8_t> bytes_of(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// What one thread writes for `bytes` at `percent`.
std::string one_thread(const std::string& bytes, unsigned percent,
                       Format format = Format::tarnwick) {
    return encode("in.bin", 0644, bytes_of(bytes), format, {.repair_percent = percent});
}

constexpr std::size_t block = std::size_t{repair_default_block_lines} * 45;

struct SizeCase {
    const char* label;
    std::size_t size;
    unsigned percent;
    const char* format_keyword; // "" for tarnwick's own
    Format format;
};
using test::PrintTo;

class AroundBoundaries : public testing::TestWithParam<SizeCase> {};

// Into a file, whose text threads write in place before the pieces are
// made; into a pipe, whose text one thread writes while they are made.
TEST_P(AroundBoundaries, ThreeThreadsWriteTheRepairLinesOfOne) {
    const SizeCase& c = GetParam();
    TempDir dir;
    const std::string bytes = random_bytes(c.size, c.size + c.percent);
    dir.write("in.bin", bytes);
    std::vector<std::string> items = {"in.bin", "A", "REPAIR", std::to_string(c.percent),
                                      "THREADS=3"};
    if (*c.format_keyword) items.emplace_back(c.format_keyword);
    const std::string expected = one_thread(bytes, c.percent, c.format);

    std::vector<std::string> to_file = items;
    to_file.insert(to_file.end(), {"TO", "out.txt"});
    const auto in_place = run_tool(dir, to_file);
    e2e::expect_outcome(in_place, "", "", 0);
    EXPECT_TRUE(test::same_bytes(dir.read("out.txt"), expected));

    const auto piped = run_tool(dir, items);
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.err, "");
    EXPECT_TRUE(test::same_bytes(piped.out, expected));
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, AroundBoundaries,
    testing::Values(SizeCase{"empty", 0, 5, "", Format::tarnwick},
                    SizeCase{"one_byte", 1, 5, "", Format::tarnwick},
                    SizeCase{"short_line", 44, 5, "", Format::tarnwick},
                    SizeCase{"one_line", 45, 5, "", Format::tarnwick},
                    SizeCase{"line_and_a_byte", 46, 5, "", Format::tarnwick},
                    SizeCase{"one_group", 720, 5, "", Format::tarnwick},
                    SizeCase{"group_and_a_byte", 721, 50, "", Format::tarnwick},
                    SizeCase{"block_less_a_byte", block - 1, 5, "", Format::tarnwick},
                    SizeCase{"one_block", block, 5, "", Format::tarnwick},
                    SizeCase{"block_and_a_byte", block + 1, 5, "", Format::tarnwick},
                    SizeCase{"block_and_a_line", block + 45, 1, "", Format::tarnwick},
                    SizeCase{"three_blocks_short_last", 3 * block + 1000, 5, "", Format::tarnwick},
                    SizeCase{"two_blocks_at_half", 2 * block - 7, 50, "", Format::tarnwick},
                    SizeCase{"classic_two_blocks", 2 * block + 46, 5, "CLASSIC", Format::classic}),
    test::by_label);

// The repair data in memory, for the seam: appended to by the encoder, put
// at its places by the pieces on several threads.
class MemoryScratch final : public RepairScratch {
  public:
    bool append(Part part, std::span<const std::uint8_t> bytes) override {
        const std::lock_guard lock(mutex_);
        of(part).insert(of(part).end(), bytes.begin(), bytes.end());
        return true;
    }
    bool put(Part part, std::uint64_t offset, std::span<const std::uint8_t> bytes) override {
        const std::lock_guard lock(mutex_);
        std::vector<std::uint8_t>& kept = of(part);
        const auto at = static_cast<std::size_t>(offset);
        kept.resize(std::max(kept.size(), at + bytes.size()));
        std::copy(bytes.begin(), bytes.end(), kept.begin() + static_cast<std::ptrdiff_t>(at));
        return true;
    }
    bool read(Part part, std::uint64_t offset, std::span<std::uint8_t> bytes) override {
        const std::lock_guard lock(mutex_);
        const std::vector<std::uint8_t>& kept = of(part);
        const auto at = static_cast<std::size_t>(offset);
        if (at > kept.size() || bytes.size() > kept.size() - at) return false;
        std::copy_n(kept.begin() + static_cast<std::ptrdiff_t>(at), bytes.size(), bytes.begin());
        return true;
    }
    bool failed() const override { return false; }

  private:
    std::vector<std::uint8_t>& of(Part part) { return part == Part::checks ? checks_ : parity_; }
    std::mutex mutex_;
    std::vector<std::uint8_t> checks_, parity_;
};

using test::ChangingFile;

struct Encoded {
    Status status;
    std::string text;
};

// Encodes the file with repair lines at 5 %, told its size is
// `size_seen`, on three threads into a file: in place, or, opened to
// append, by one thread beside the pieces.
Encoded encode_changing(ChangingFile& file, std::int64_t size_seen, bool append) {
    TempDir dir;
    const int fd = ::open((dir / "out.txt").c_str(),
                          O_WRONLY | O_CREAT | O_EXCL | (append ? O_APPEND : 0), 0600);
    Encoder encoder = *Encoder::create("in.bin", 0644, Format::tarnwick, {.repair_percent = 5});
    MemoryScratch scratch;
    encoder.keep_repair_data_in(scratch);
    Writer out(fd);
    out.put(encoder.header());
    std::int64_t end = -1;
    const Status status = encode_positional_with_repair(file, 0, size_seen, "in.bin", encoder,
                                                        scratch, 3, out, fd, "out.txt", &end);
    return {status, dir.read("out.txt")};
}

std::string prefix(const std::string& bytes, std::size_t n) {
    return bytes.substr(0, n);
}

// Grown since its size was taken, or shrunk to inside any block, group or
// line: the repair lines of the bytes the text holds, as one thread reads
// them to the end.
TEST(ParallelRepair, AFileThatGrowsOrShrinksGetsTheLinesOfWhatItHolds) {
    const std::size_t seen = 2 * block + 100;
    const std::string bytes = random_bytes(seen + 5000, 3);
    for (const bool append : {false, true}) {
        for (const std::size_t end : {seen + 5000, std::size_t{0}, std::size_t{44}, block - 1,
                                      block + 721, 2 * block + 46}) {
            ChangingFile file(bytes, end);
            const Encoded e = encode_changing(file, static_cast<std::int64_t>(seen), append);
            EXPECT_EQ(e.status, Status::ok) << end;
            EXPECT_TRUE(test::same_bytes(e.text, one_thread(prefix(bytes, end), 5)))
                << end << (append ? " appending" : " in place");
        }
    }
}

// A read that fails: the text of the whole lines read before it, no end
// lines and no repair lines, the run failed, as with one thread.
TEST(ParallelRepair, AReadErrorKeepsTheLinesReadBeforeIt) {
    const std::string bytes = random_bytes(3 * block, 4);
    for (const std::size_t fails_at : {std::size_t{100}, block + 50, 3 * block - 1}) {
        ChangingFile file(bytes, bytes.size());
        file.fails_at = fails_at;
        const Encoded e =
            encode_changing(file, static_cast<std::int64_t>(bytes.size()), /*append=*/true);
        EXPECT_EQ(e.status, Status::failed) << fails_at;
        Encoder encoder = *Encoder::create("in.bin", 0644);
        std::string expected(encoder.header());
        std::string lines(Encoder::max_text(fails_at), '\0');
        lines.resize(encoder.feed(bytes_of(bytes).first(fails_at), std::span<char>(lines)).written);
        EXPECT_TRUE(test::same_bytes(e.text, expected + lines)) << fails_at;
    }
}

// The memory input of the pieces.
class MemoryInput final : public RepairInput {
  public:
    explicit MemoryInput(const std::string& bytes) : bytes_(bytes) {}
    long read_at(std::int64_t offset, char* buf, std::size_t n) override {
        const auto at = std::min(bytes_.size(), static_cast<std::size_t>(offset));
        const std::size_t got = std::min(n, bytes_.size() - at);
        std::copy_n(bytes_.data() + at, got, buf);
        return static_cast<long>(got);
    }

  private:
    const std::string& bytes_;
};

// The section with its repair lines made from pieces of blocks of
// `block_lines` lines, in a shuffled order.
std::string encode_in_pieces(const std::string& bytes, unsigned percent,
                             std::uint32_t block_lines) {
    Encoder encoder =
        *Encoder::create("in.bin", 0644, Format::tarnwick, {.repair_percent = percent});
    MemoryScratch scratch;
    encoder.keep_repair_data_in(scratch);
    encoder.leave_repair_to_pieces();
    std::string text(encoder.header());
    std::string lines(Encoder::max_text(bytes.size()) + encoder.finish_max(), '\0');
    std::size_t n = encoder.feed(bytes_of(bytes), lines).written;

    auto pieces = *detail::RepairPiecesOfBlocks::create(percent, bytes.size(), block_lines);
    std::vector<std::uint64_t> order(static_cast<std::size_t>(pieces.count()));
    std::iota(order.begin(), order.end(), 0);
    std::shuffle(order.begin(), order.end(), std::mt19937_64(block_lines));
    MemoryInput input(bytes);
    for (const std::uint64_t piece : order)
        EXPECT_TRUE(pieces.make(piece, input, scratch)) << piece;
    EXPECT_TRUE(encoder.use_repair_pieces(pieces));

    n += encoder.finish(std::span(lines).subspan(n)).written;
    text += lines.substr(0, n);
    std::array<char, 64 * Encoder::repair_line_text> room{};
    while (const std::size_t chars = encoder.repair_text(room).written)
        text.append(room.data(), chars);
    return text;
}

// A block of 2^17 lines at 50 % has more parity than one piece makes: a
// piece for its group checks, two for ranges of its stripes. The text is
// the writer's for that block size, and the decoder repairs from it a run
// of lost lines as long as the block's parity covers.
TEST(ParallelRepair, ABlockCutIntoRangesOfStripesReadsBackAndRepairs) {
    constexpr std::uint32_t block_lines = 1u << 17;
    const std::size_t size = std::size_t{block_lines} * 45 + 100'000;
    const std::string bytes = random_bytes(size, 6);
    const std::string text = encode_in_pieces(bytes, 50, block_lines);
    const auto writer = detail::repair_lines_for(bytes_of(bytes), 50, block_lines);
    ASSERT_TRUE(writer);
    const std::string section = encode("in.bin", 0644, bytes_of(bytes));
    EXPECT_TRUE(test::same_bytes(text, section + *writer));

    // Lose a run of data lines near the start of the first block: 4000
    // lines cost each of its 772 stripes at most 6 of its 85 parity rows.
    std::string damaged = text;
    const std::size_t first = damaged.find('\n', 1) + 1 + 63 * 1000;
    damaged.erase(first, 63 * 4000);
    TempDir dir;
    dir.write("in.txt", damaged);
    const auto r = run_tool(dir, {"in.txt", "TO", "out"});
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_TRUE(std::filesystem::exists(dir / "out"));
    EXPECT_TRUE(test::same_bytes(dir.read("out"), bytes));
}

// The pieces of the block size the command uses, made in any order, give
// the text of feed() alone; sizes around blocks and groups.
TEST(ParallelRepair, PiecesInAnyOrderGiveTheTextOfOneThread) {
    for (const std::size_t size :
         {std::size_t{0}, std::size_t{46}, std::size_t{721}, block + 1, 2 * block + 720}) {
        const std::string bytes = random_bytes(size, size);
        EXPECT_TRUE(test::same_bytes(encode_in_pieces(bytes, 5, repair_default_block_lines),
                                     one_thread(bytes, 5)))
            << size;
    }
}

} // namespace
} // namespace tarnwick
